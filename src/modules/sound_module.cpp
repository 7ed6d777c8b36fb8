// The entry of the module "sound".
#include "modules/sound.h"

extern "C" void* brivel_sound_entry() { return brivel::soundModuleEntry(); }
