// Features this build of the program does not have yet. Each says so in a
// message box, in Italian, instead of doing nothing.
#pragma once

namespace brivel {

// The workspace editor (edita, when the front end has no editor).
void editorUnavailable();

} // namespace brivel
