-- Builds a list of n numbers as linked cells and sums it by recursion
-- over its first element and the rest, as lists.lgo does.
local function build(n)
  local cells = nil
  for i = n, 1, -1 do cells = {(i * 37) % 1001, cells} end
  return cells
end
local function count(cells)
  local n = 0
  while cells do n = n + 1; cells = cells[2] end
  return n
end
local function total(cells)
  if not cells then return 0 end
  return cells[1] + total(cells[2])
end
local function loopTotal(cells)
  local t = 0
  while cells do t = t + cells[1]; cells = cells[2] end
  return t
end
local numbers = build(@N@)
print(count(numbers))
-- Lua's stack holds at most 1 000 000 slots, so the deepest size sums in a loop.
if @N@ <= 200000 then print(total(numbers)) else print(loopTotal(numbers)) end
