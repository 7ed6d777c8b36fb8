// Fuzz target for received network messages: arbitrary bytes as what a peer
// sends, arriving in pieces of sizes the input chooses.
//
// The bytes go through the message cutter as the sockets' reader feeds it:
// the messages it gives, each followed by its zero byte unless it filled the
// limit, must be exactly the bytes fed, and what waits never exceeds the
// limit. Every message is then read as a received value is, as analizza reads
// a word, in a fresh interpreter, and the value printed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../support/recording_frontend.h"
#include "core/interpreter.h"
#include "core/printer.h"
#include "core/reader.h"
#include "devices/network.h"

using namespace brivel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* fe = new test::RecordingFrontEnd;
    fe->recording = false;
    test::freshInterpreter(*fe, {"-W", "100", "-H", "100"});
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces.
    size_t piece = size_t(data[0]) * 7 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    MessageCutter cutter;
    std::vector<std::string> messages;
    std::string rebuilt;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t before = messages.size();
        cutter.feed(bytes.substr(at, piece), messages);
        if (cutter.pending() >= NetMaxMessage) std::abort();
        for (size_t i = before; i < messages.size(); ++i) {
            if (messages[i].size() > NetMaxMessage) std::abort();
            rebuilt += messages[i];
            if (messages[i].size() < NetMaxMessage) rebuilt += '\0';
        }
    }
    if (rebuilt.size() + cutter.pending() != bytes.size() ||
        bytes.substr(0, rebuilt.size()) != rebuilt)
        std::abort();

    for (const std::string& m : messages) {
        Node* value = parseText(m, false);
        if (value != Unbound) {
            ref(value);
            (void)printedForm(value);
            deref(value);
        }
    }
    return 0;
}
