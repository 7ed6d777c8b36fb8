local k = 0
for i = 1, @N@ do
  local p = "ab" .. tostring(i)
  if p == "ab" .. tostring(i) then k = k + 1 end
end
print(k)
