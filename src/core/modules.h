// Modules: the parts of the program that need large libraries (the window
// front end, text drawn with fonts, sound and MIDI) are shared modules loaded
// at their first use, so that a run that never needs them never loads their
// libraries and starts at once.
#pragma once

#include <string>

namespace brivel {

// A module's entry: the object through which the program uses it.
using ModuleEntry = void* (*)();

// Makes a module linked into the program itself (a test, the window front
// end) answer for its name, so that it is never looked for on disk.
void registerModule(const char* name, ModuleEntry entry);

// The entry object of a module: the one registered for the name, else the
// entry function brivel_<name>_entry of the file brivel-<name> (.so) beside
// the executable, else in the installed module directory. Loaded once; null
// when the module cannot be loaded, with the loader's reason in error.
void* moduleEntry(const char* name, std::string* error = nullptr);

} // namespace brivel
