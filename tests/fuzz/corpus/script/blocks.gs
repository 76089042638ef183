grain
 struct fcc
 lp 3.6
 radius 4
 atoms Ni Fe
 geometry sphere
 save g.xyz
end
pdh
 bin 0.25
 save two.pdhl
end
grain
 struct fcc
 lp 3.6
 radius 4
 atom Ni
 geometry sphere
end
pdh
 bin 0.25
 save one.pdhl
 save one.pdhs
end
pdh
 bin 0.25
 save one.pls
end
