// The entry of the module "loop".
#include "modules/loop.h"

extern "C" void* brivel_loop_entry() { return brivel::loopModuleEntry(); }
