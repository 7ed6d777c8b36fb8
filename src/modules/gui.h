// The window front end as the module "gui": what its entry gives the program.
#pragma once

#include <string>
#include <vector>

namespace brivel {

struct GuiModule {
    // Runs the window front end with the command line's words; the exit
    // status.
    int (*run)(const std::vector<std::string>& args);
};

} // namespace brivel
