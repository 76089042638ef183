# The main road: build a nickel nanocrystal, count its pair distances,
# compute its X-ray powder pattern and its pair distribution function G(r).
# Run it as:  grainsim nanocrystal.gs   (scFact.sft must be in the working
# folder or in the folder named by the environment variable VUREVAZA)

radius = "12"

# A nickel sphere of radius 12 Angstrom on an fcc lattice (lp 3.524 Angstrom),
# saved for viewers (.xyz) and for LAMMPS (.lmp).
grain
  struct fcc
  atom Ni
  lp 3.524
  radius ${radius}
  geometry sphere
  save Ni_r${radius}.xyz
  save Ni_r${radius}.lmp
end

# Histogram of all interatomic distances, 0.01 Angstrom bins, on all threads.
pdh
  bin 0.01
  threads 4
  save Ni_r${radius}.pdhs
end

# Powder pattern for Cu K-alpha radiation from 2theta = 20 to 150 degrees:
# G(r) needs the range to start between the small-angle peak of the grain
# and its first Bragg peak.
diff
  lambda Cu
  range 20 0.05 150
  threads 4
  save Ni_r${radius}.diff
end

# G(r) from S(Q) with the Lorch window.
gr
  range 0.5 0.01 20
  wf lorch
  save Ni_r${radius}.gr
end
