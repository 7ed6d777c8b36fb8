// Fuzz target for chiamadll's lists: arbitrary bytes as the text of the list
// a program gives, [result function type value ...].
//
// The text is read as a list is read, each element's printed form is taken as
// chiamadll takes it, the pairs are checked and, when the check accepts
// them, the call is made. The functions called are this target's own, one for
// each result type, that take no parameters: every argument the list
// describes is still converted and passed, and ignored by the callee, which is
// harmless in the C calling conventions; a function of the fuzzer's choosing
// is never looked up, since a library's namespace reaches the whole C library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../support/recording_frontend.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "core/printer.h"
#include "core/reader.h"
#include "devices/dll.h"

using namespace brivel;

extern "C" {
void fuzzVoid() {}
uint16_t fuzzWord() { return 65535; }
int32_t fuzzLong() { return -2147483647 - 1; }
double fuzzFloat() { return 1e300; }
char* fuzzString() { return strdup("[a \xc3\xa8 b] 1"); }
}

namespace {

void* functionFor(DllType result) {
    switch (result) {
    case DllType::Word: return reinterpret_cast<void*>(&fuzzWord);
    case DllType::Long: return reinterpret_cast<void*>(&fuzzLong);
    case DllType::Float: return reinterpret_cast<void*>(&fuzzFloat);
    case DllType::String: return reinterpret_cast<void*>(&fuzzString);
    case DllType::Void: break;
    }
    return reinterpret_cast<void*>(&fuzzVoid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* fe = new test::RecordingFrontEnd;
    fe->recording = false;
    test::freshInterpreter(*fe, {"-W", "100", "-H", "100"});
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Node* list = parseText(text, false);
    if (list == Unbound) return 0;
    ref(list);
    std::vector<std::string> texts;
    for (Node* l = list; isListCell(l) && texts.size() < 200; l = l->cdr)
        texts.push_back(printedForm(l->car));
    deref(list);
    if (texts.size() < 2 || texts.size() % 2 != 0) return 0;
    std::vector<std::string> pairs(texts.begin() + 2, texts.end());
    DllCall call;
    DllCallProblem problem = describeDllCall(texts[0], pairs, call);
    if (problem != DllCallProblem::None) return 0;
    if (call.arguments.size() > size_t(MaxDllArguments)) std::abort();
    std::string result = performDllCall(functionFor(call.result), call);
    Node* value = parseText(result, false);
    if (value != Unbound) {
        ref(value);
        (void)printedForm(value);
        deref(value);
    }
    return 0;
}
