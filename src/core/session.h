// What a front end asks of the interpreter.
//
// A front end reads the interpreter's state (vm.session, the turtles, the
// drawing) but changes it only through these requests, which the interpreter
// acts on at its next poll or at the next typed line. They are the one way
// in, as FrontEnd (core/frontend.h) is the one way out.
#pragma once

namespace brivel {

// A halt of the running lines at the next poll; nothing when none runs.
void askHalt();
// A halt at the next poll, whether or not a line runs now (a signal handler
// may ask for it: it only sets a flag).
void haltAtNextPoll();
// Forgets a halt that came when no line was running any more (a signal
// handler's, between two lines): the next line runs in full.
void forgetIdleHalt();
// A pause of the running line at the next poll; nothing when none runs.
void askPause();
// Closing the program: the running lines are halted and the idle action
// closes once they have ended.
void askClose();
// The front end closed the program, or gave up closing it.
void closeHandled();
// The Passo and Traccia buttons.
void toggleGlobalStep();
void toggleGlobalTrace();
// The line now running leaves the keyboard focus where it is at its end.
void keepFocus();
// The status window was opened or closed.
void statusWindowShown(bool open);
// The size of the drawing, fixed by the front end before the drawing is made.
void setDrawingSize(int width, int height);
// The display zoom was changed by the front end (the zoom primitive sets it
// itself).
void setZoomFactor(double zoom);
// The console's input has ended for good: every later line request is
// cancelled.
void consoleInputEnded();

} // namespace brivel
