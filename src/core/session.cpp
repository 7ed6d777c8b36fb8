// The requests of a front end.
#include "core/session.h"

#include "core/frontend.h"
#include "core/interpreter.h"

namespace brivel {

// Requests mostly just write into vm.session, and the interpreter looks at the values later;
// needEventLoop instead calls the front end at once, if there is one. A halt or pause counts only
// while RunDepth is above zero, except through haltAtNextPoll. askClose sets ClosePending even
// when idle, and it stays set until closeHandled.
void needEventLoop() {
    if (vm.frontEnd) vm.frontEnd->needEventLoop();
}

void askHalt() {
    if (vm.session.RunDepth > 0) vm.session.HaltPending = true;
}

void haltAtNextPoll() { vm.session.HaltPending = true; }

void forgetIdleHalt() {
    if (vm.session.RunDepth == 0) vm.session.HaltPending = false;
}

void askPause() {
    if (vm.session.RunDepth > 0) vm.session.PausePending = true;
}

void askClose() {
    askHalt();
    vm.session.ClosePending = true;
}

void closeHandled() { vm.session.ClosePending = false; }

void toggleGlobalStep() {
    vm.session.GlobalStep = !vm.session.GlobalStep;
    vm.objects.steppingSeen = true;
}

void toggleGlobalTrace() { vm.session.GlobalTrace = !vm.session.GlobalTrace; }

void keepFocus() { vm.session.KeepFocus = true; }

void statusWindowShown(bool open) { vm.session.StatusOpen = open; }

void setDrawingSize(int width, int height) {
    // A zero or negative side becomes 1, so the drawing has a pixel.
    vm.session.DrawingWidth = width > 0 ? width : 1;
    vm.session.DrawingHeight = height > 0 ? height : 1;
}

void setZoomFactor(double zoom) { vm.session.ZoomFactor = zoom; }

void consoleInputEnded() { vm.session.InputEnded = true; }

} // namespace brivel
