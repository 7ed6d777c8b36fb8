// The workspace: listings of names and in re-loadable form, erasing, marking, editing.
//
// The workspace is what the object table holds: user procedures, variable
// values and property lists. A contents list names parts of it as
// [procedures variables property-lists]; as an input it may also be a single
// word (one procedure) or a list of procedure names, and in the three-list
// form the last two parts may be missing or be single words.
//
// The re-loadable listing is the text of workspace files: the source lines of
// each procedure and an empty line after it, an "Assegna" line per variable
// and an "asprop" line per property. Values are written in full, whatever the
// print limits, and every character that would read back differently is
// protected by a backslash, so that loading the text gives the same values.
#pragma once

#include "core/interpreter.h"
#include "core/node.h"
#include "core/printer.h"
#include "data/state.h"

namespace brivel {

// The kinds of a contents list, in its ORDER.
enum NameKind { ProcedureNames = 0, VariableNames = 1, PlistNames = 2 };

// The sorted canonical names of one kind that pass a flag filter: 0 takes
// everything not buried; 1 (buried), 8 (traced) or 64 (stepped) takes the
// names whose bit of that kind is set. Count 0.
Node* collectNames(NameKind kind, int filter);
// [procedures variables property-lists] of collectNames for one filter.
Node* contentsOf(int filter);

// Listing modes of printOut.
enum ListingMode { FullListing = 0, TitleListing = 1, EditorListing = -1 };
// Writes the listing of a contents list to writeStream. In the full and title
// modes a name without procedure or value is an error; in the editor mode it
// gets an empty definition (procedures) or is left out (variables). Answers
// false when an error or an interruption stopped it.
bool printOut(Node* contents, ListingMode mode);

// Erases the procedures, variables and property lists named by a contents
// list, as cancella does.
void eraseContents(Node* contents);

// Runs the edited hand-off file (TempWorkspaceFile) as instruction lines, as
// a workspace file is loaded; false when it could not be opened. The
// hand-off file is written in UTF-8 with line feeds, for the editors of this
// system; it is read back in either UTF-8 or the 8-bit set.
bool reloadEditedText();

} // namespace brivel
