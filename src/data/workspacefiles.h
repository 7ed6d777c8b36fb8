// Workspace files: saving, loading files of instructions, automatic and start-up loads.
//
// A workspace file is text whose lines are Logo instructions; loading runs
// them one by one as typed lines, and a per line reads its body from the
// following lines of the same file. Saving writes the re-loadable listing of
// everything not buried in the system's own file form (8-bit characters,
// carriage return and line feed), into a temporary file of the same directory
// that replaces the old file only once it is complete, so a failed save never
// loses what was there. Loading takes LF or CR LF line ends, and UTF-8 or
// 8-bit characters.
#pragma once

#include <string>

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

class FileStream;

// Writes the workspace file of the given name (no extension is added);
// raises FileSystemError and keeps any previous file when it cannot.
bool saveWorkspace(Node* name);
// Loads the workspace file of the given name; FileSystemError when it cannot
// be opened. WorkspaceDirty keeps the value it had.
void loadWorkspace(Node* name);
// Automatic loading of the procedure name (a CaseWord): the file named by its
// lower-case name, with the extension .bvx when no directory is given, else
// in that directory without extension. A missing file is passed over in
// silence. True when the file was found.
bool loadLibraryFile(Node* name, const std::string* directory);
// Loads a host path, writing "File non trovato: ..." when it does not open.
bool loadLibraryPath(const std::string& path);
// Runs the value of avvio when a load made it a different, non-empty list,
// then settles the stop state as the top level does.
void runStartupIfChanged(Node* old);
// Runs the lines of an open workspace file until its end or an error, with
// the file as loadStream and queued events held off; when lineStart is given
// it gets the offset where each line began. Used by the loads and by the
// editor hand-off.
void runWorkspaceLines(FileStream* file, long* lineStart);

// Installs the automatic-loading and start-up load hooks; called once while
// the interpreter starts.
void initWorkspaceFiles();
// Loads the library file of a word that names no procedure (the autoload
// service of the tree builder).
void autoloadProcedure(Node* word);
// The -L files of the command line.
void loadStartupFiles(const std::string& files);

} // namespace brivel
