// The tests link the modules in rather than load them from beside the
// program, so that each test binary uses the code it was built with.
#include "core/modules.h"
#include "modules/loop.h"
#include "modules/sound.h"
#include "modules/text.h"

namespace {

const bool registered = [] {
    brivel::registerModule("loop", brivel::loopModuleEntry);
    brivel::registerModule("text", brivel::textModuleEntry);
    brivel::registerModule("sound", brivel::soundModuleEntry);
    return true;
}();

} // namespace
