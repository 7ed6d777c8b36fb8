// Files replaced safely: the settings file and workspace files.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace brivel {

// Replaces the file at path with what write puts into the stream it is
// given, so that a crash or a full disk never leaves a half-written file:
// the contents go to a temporary file beside the target, with the old file's
// mode (or the usual mode of a new file), are flushed and synced, then
// renamed over the target, and the directory is synced. A symbolic link is
// followed (the file it points at is replaced); a device or a pipe is written
// directly. write must not close the stream; it answers false when it failed.
// When anything fails the old file is left as it was: CannotOpen when nothing
// could be opened for writing (a directory, a file the user may not write, a
// missing directory), CannotWrite when the contents could not be written.
enum class WriteResult { Written, CannotOpen, CannotWrite };
WriteResult writeFileAtomically(const std::string& path,
                                const std::function<bool(std::FILE*)>& write);

} // namespace brivel
