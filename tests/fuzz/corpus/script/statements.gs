# loops, variables and statements
n = 3
s = "run${n}"
for i=1:2:${n}
  x = ${i}*2 + sqr(2)
  print ${x} ${s}
  cast2int ${x}
endfor
for j=3:-1:1
  system echo ${j}
end
clearSNA
breakIfSNA no
printvars
exit
