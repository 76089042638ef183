# A powder of nickel grains of different sizes: one histogram per grain radius,
# merged with a normal size distribution into one histogram, then its pattern.

for r=6:2:14
  grain
    struct fcc
    atom Ni
    lp 3.524
    radius ${r}
    geometry sphere
  end
  pdh
    bin 0.02
    threads 4
    save Ni_r${r}.pdhs
  end
end

# mergepdh sorts the files into size groups by N^(1/3)/0.901182 (N: atoms of
# the grain; 79 to about 1050 here, so sizes 4.8 to 11.3), groups of width 2
# from 4 to 12, and draws files at random: four at the peak of the normal
# distribution (mean 8, width 2), fewer away from it.
mergepdh
  open ls Ni_r*.pdhs
  range 4 2 12
  flimit 4
  weight normal 8 2
  save Ni_powder.pdhs
end

diff
  lambda Cu
  range 10 0.05 120
  threads 4
  save Ni_powder.diff
end
