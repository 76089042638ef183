grain
  struct hcp
  lp 2.5
  radius uniform 5 6
  atoms Co
  hcpfillup 2
  hcpabc (AB)2C
  geometry cylinder
  voids 0.05
  save g.ndl
end
pdh
  mthmode stdthread
  threads 2
  bin 0.01
  printprm
  comment test
  save g.pdhs
end
diff
  lambda 0.5
  range 1 0.05 170
  radiation neutron
  noiseSQ 0.1
  save p.diff
end
gr
  range 1 0.01 20
  wf lorch
  save g.gr
end
avepdh
  files ls *.pdhs
  save ave.pdhs
end
mergepdh
  files ls *.pls
  flimit 5
  save m.pdhs
end
