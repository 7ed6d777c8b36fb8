// The terminal front end: standard input stands for the command window's input
// box and standard output for its history; no window is ever created.
#pragma once

#include <string>
#include <vector>

namespace brivel {

// Starts the interpreter with the command-line words args (the Logo options,
// already stripped of the front-end options), runs every line of standard
// input, and returns the exit status: 0 at the end of the input or after ciao.
// Must be called once, before any other Qt object exists.
int runTerminal(const std::vector<std::string>& args);

} // namespace brivel
