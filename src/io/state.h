// The state of the io layer: the open files, the reader and writer, dribbling.
#pragma once

#include <vector>

#include "core/node.h"

namespace brivel {

class FileStream;

// An open file under the name node it was opened with.
struct OpenFile {
    Node* name; // counted
    FileStream* stream;
};

struct IoState {
    // Most recently opened first.
    std::vector<OpenFile> openFiles;
    // The names that dacheleggi and scritturasu output.
    Node* readerName = nullptr;
    Node* writerName = nullptr;
    FileStream* dribbleFile = nullptr;
};

} // namespace brivel
