// The sound module's entry, for the programs that link it in (the tests)
// rather than load it.
#pragma once

namespace brivel {

// The module's SoundSystem (as the entry of the module "sound").
void* soundModuleEntry();

} // namespace brivel
