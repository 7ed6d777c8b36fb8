// Start-up, the command line, and running typed lines at top level.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// Reads the command-line options (-E -F -W n -H n -P -L files). The words are
// joined with blanks into one command line first, as the system sees it.
void parseCommandLine(const std::vector<std::string>& args);

// Everything start-up does before the front end's loop runs: floating-point
// exceptions masked, settings read, the random generator seeded, the object
// table and freeing stack allocated, initInterpreter.
void startInterpreter(const std::vector<std::string>& args);
// Fills the interpreter's tables.
void initInterpreter();

// Execute in the command window: runs the typed line.
void runCommandLine(std::string_view typed);
// Runs one line of Logo text (8-bit characters) at top level.
void runLine(std::string_view text);
// RunDepth around every top-level run (typed lines, loads, events). Leaving
// the last one drops a halt or pause that no poll acted on.
void enterTopLevelRun();
void leaveTopLevelRun();
// At the end of the outermost run, before finishTopLevelRun: a halt asked
// during the run that no poll has acted on yet (alt as the last instruction,
// Ctrl-C after the last poll) stops it here and is reported as its own.
void settleHalt();
// The shared handling of the stop state after any top-level run.
void finishTopLevelRun();
// The idle action: perspective at start, the -L loads, queued events, and a
// pending close. Returns true when the program should end.
bool idleAction();

} // namespace brivel
