// The test classes of the window front end that run after GuiTest, each in a
// file of its own, registered by a static object of that file.
#pragma once

#include <functional>
#include <vector>

// Runs one test class with the command line's arguments; its exit status.
using GuiSuite = std::function<int(int argc, char** argv)>;

inline std::vector<GuiSuite>& guiSuites() {
    static std::vector<GuiSuite> suites;
    return suites;
}
