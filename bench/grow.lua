-- One string grown by a character at a time (Lua's strings are immutable, so
-- this is the same program, not the buffer a Lua programmer would use).
local w = ""
for _ = 1, @N@ do w = w .. "x" end
print(#w)
