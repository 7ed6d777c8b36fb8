// The text module's entries, for the programs that link it in (the window
// front end, the tests) rather than load it.
#pragma once

namespace brivel {

// The module's TextEngine (as the entry of the module "text").
void* textModuleEntry();
// Makes the Qt application a QGuiApplication, so that fonts can be had
// later; false when an application runs already.
bool startTextApplication(int& argc, char** argv);

} // namespace brivel
