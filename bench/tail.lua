local function giu(n, acc)
  if n == 0 then return acc end
  return giu(n - 1, (acc + n) % 1000003)
end
print(giu(@N@, 0))
