local function conta(n)
  if n == 0 then return 0 end
  return 1 + conta(n - 1)
end
print(conta(@N@))
