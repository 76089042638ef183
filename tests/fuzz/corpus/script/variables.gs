# Variables, loops and print: the script language without any block.
# Run it as:  grainsim variables.gs

# A numeric variable holds the value of a math expression (stored with six decimals).
lp = 3.52
half = ${lp}/2
area = sqr(${lp})
print lattice parameter ${lp} half ${half} square ${area}

# A text variable is written in quotes; references inside it are filled in.
name = "Ni_lp${lp}"
print file stem ${name}

# The command line can define text variables too: grainsim script.gs -v name=value
# print takes words and whole references; build longer texts in a text variable.
# Loops count up by 1, by a given step, or down with a negative step.
for r=10:10:30
  radius = ${r}/10
  file = "${name}_r${r}.xyz"
  print radius ${radius} file ${file}
end

for i=3:-1:1
  print countdown ${i}
endfor

# cast2int keeps the whole part of a numeric variable.
n = 7/2
cast2int ${n}
print seven halves rounded down ${n}

# printvars lists the variables still defined; loop variables are gone.
printvars
