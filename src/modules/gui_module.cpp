// The entry of the module "gui": the window front end, with the text engine
// linked in.
#include "modules/gui.h"

#include "core/modules.h"
#include "modules/text.h"

namespace brivel {
int runGui(const std::vector<std::string>& args);
} // namespace brivel

namespace {

int run(const std::vector<std::string>& args) {
    brivel::registerModule("text", brivel::textModuleEntry);
    return brivel::runGui(args);
}

} // namespace

extern "C" void* brivel_gui_entry() {
    static brivel::GuiModule module{run};
    return &module;
}
