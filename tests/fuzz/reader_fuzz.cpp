// Fuzz target for the reader: readLine, parseLine and runParse on any bytes,
// and the printer on what they make.
//
// The first input byte chooses the prompt of readLine (none, a definition
// prompt, raw) and whether comments are honoured; the rest is the text of a
// stream read line by line. Each logical line is split, its tokens made, and
// both are printed in the normal and the readback form. The checks: a line is
// never longer than the input, a split line is a list of words, lists and
// arrays, and no word is empty or holds a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/recording_frontend.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/toplevel.h"
#include "core/words.h"

using namespace brivel;

namespace {

class BytesStream : public InputStream {
public:
    BytesStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int getByte() override {
        if (pos_ >= size_) {
            end_ = true;
            return -1;
        }
        return data_[pos_++];
    }
    bool atEnd() const override { return end_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool end_ = false;
};

// A fresh interpreter for each input.
void setUp() {
    static auto* fe = new test::RecordingFrontEnd;
    fe->recording = false;
    test::freshInterpreter(*fe, {"-W", "10", "-H", "10"});
}

void clearError() {
    vm.machine.StopState = Running;
    assign(vm.errors.pendingError, nullptr);
}

// Walks a split line without recursion and checks what it holds.
void checkSplit(Node* list) {
    std::vector<Node*> todo;
    auto item = [&](Node* x) {
        if (isList(x) || isArray(x)) {
            todo.push_back(x);
        } else if (isStringType(x)) {
            if (x->length <= 0) std::abort();
            if (std::memchr(x->text, 0, (size_t)x->length)) std::abort();
        } else {
            std::abort();
        }
    };
    item(list);
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        if (isArray(n)) {
            for (int32_t i = 0; i < n->size; ++i)
                item(n->items[i]);
        } else {
            for (Node* l = n; l; l = l->cdr)
                item(l->car);
        }
    }
}

void printBoth(Node* n) {
    for (bool readback : {false, true}) {
        vm.printer.printForReadback = readback;
        TextSink sink;
        printValue(&sink, n);
        printListContents(&sink, n);
    }
    vm.printer.printForReadback = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    if (size == 0) return 0;
    static const char* const prompts[] = {"", "> ", "RW", "? "};
    const char* prompt = prompts[data[0] & 3];
    bool comments = data[0] & 4;
    BytesStream stream(data + 1, size - 1);
    for (int lines = 0; lines < 64 && !stream.atEnd(); ++lines) {
        Node* line = ref(readLine(&stream, prompt));
        clearError();
        if (line == Unbound) break;
        if (isStringType(line) && (size_t)line->length > size) std::abort();
        Node* list = ref(parseLine(line, comments));
        clearError();
        checkSplit(list);
        Node* tokens = ref(runParse(list));
        clearError();
        printBoth(list);
        printBoth(tokens);
        Node* array = ref(listToArray(list));
        printBoth(array);
        deref(array);
        deref(tokens);
        deref(list);
        deref(line);
        clearError();
    }
    return 0;
}
