// The front-end state shared between the interpreter and the front ends.
#include "core/frontend.h"

namespace brivel {

FrontEnd* frontEnd = nullptr;

int RunDepth = 0;
bool HaltPending = false;
bool PausePending = false;
bool ClosePending = false;
bool WorkspaceDirty = false;
bool GlobalStep = false;
bool GlobalTrace = false;
bool EventsEnabled = true;
bool StatusOpen = false;
bool KeepFocus = false;
double ZoomFactor = 1.0;
int DrawingWidth = 1000;
int DrawingHeight = 1000;
bool ExpertMode = false, FitToWindow = false, WidthGiven = false, HeightGiven = false,
     PerspectiveAtStart = false;
std::string StartupLoadList;
std::string LibraryDir;
std::string TempWorkspaceFile;
std::string TempPictureFile;
bool InputEnded = false;

void FrontEnd::requestHalt() { HaltPending = true; }

} // namespace brivel
