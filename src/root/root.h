// The composition root: the one place that knows every layer.
//
// It makes an interpreter whole: the state of each layer above core, the
// services that core asks of those layers, and the start-up of a program.
// The front ends, the tests and the fuzz targets make their interpreter here
// and nowhere else.
#pragma once

#include <string>
#include <vector>

namespace brivel {

class FrontEnd;

// Gives back everything the current interpreter holds and makes a fresh one:
// every layer's state created, every layer's services installed, nothing
// started yet.
void newInterpreter();

// A fresh interpreter for a front end, started as a program starts: the
// program's paths, the command line, the settings file, memory, the object
// table, the primitives and the special words, the workspace files. The
// drawing is made by the front end once it knows its size.
void startBrivel(FrontEnd* frontEnd, const std::vector<std::string>& args);

} // namespace brivel
