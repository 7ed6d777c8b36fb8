// The entry of the module "text".
#include "modules/text.h"

extern "C" void* brivel_text_entry() { return brivel::textModuleEntry(); }
