local n = @N@
local v = {}
local i = 2
while i * i <= n do
  if v[i] == nil then
    local j = i * i
    while j <= n do v[j] = 1; j = j + i end
  end
  i = i + 1
end
local c = 0
for k = 2, n do if v[k] == nil then c = c + 1 end end
print(c)
