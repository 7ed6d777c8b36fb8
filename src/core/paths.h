// Where the program finds its own files and keeps its temporary files.
#pragma once

#include <string>
#include <string_view>

namespace brivel {

// The program directory, with a trailing '/': the directory of the executable
// when the library directory libreria/ sits beside it (a build tree or an
// unpacked copy), else the installed data directory.
const std::string& programDir();
// The directory of the running executable, with a trailing '/' (empty when
// it cannot be told).
std::string executableDir();
// A file or directory of the program directory.
std::string programFile(std::string_view name);

// The private per-user directory for temporary files (no trailing '/'): made
// with mode 0700 and refused when it is a symlink or belongs to someone else.
const std::string& tempDir();
// Finds or makes that directory afresh from the environment: brivel in
// $XDG_RUNTIME_DIR, else brivel-<uid> in $TMPDIR or /tmp, else a new uniquely
// named one beside it. Empty when none can be had.
std::string findTempDir();

// Fills LibraryDir, TempWorkspaceFile and TempPictureFile. Called once at
// start-up; when no private temporary directory can be made it warns (caption
// "Attenzione") and uses the current directory.
void initPaths();

} // namespace brivel
