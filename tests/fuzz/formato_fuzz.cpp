// Fuzz target for formato and the word searches (membro?, membro, sottostringa).
//
// The input bytes are cut into a number, a width, a precision or template, and
// two words; the primitive handlers are called directly, as the evaluator
// would call them, and their results are checked: formato's text is at most 99
// characters, a member search outputs a truth word or a tail of its container.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../support/recording_frontend.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "core/primitives.h"
#include "core/toplevel.h"
#include "core/words.h"

using namespace brivel;

namespace {

Handler handlerNamed(const char* name) {
    for (size_t i = 0; i < listPrimitives.count; ++i)
        if (std::strcmp(listPrimitives.rows[i].name, name) == 0)
            return listPrimitives.rows[i].handler;
    std::abort();
}

struct Handlers {
    Handler formato, membrop, membro, sottostringa;
};

// A fresh interpreter for each input; the handlers are the table's.
const Handlers& handlers() {
    static auto* fe = new test::RecordingFrontEnd;
    fe->recording = false;
    test::freshInterpreter(*fe, {"-W", "10", "-H", "10"});
    static const Handlers h{handlerNamed("formato"), handlerNamed("membro?"),
                            handlerNamed("membro"), handlerNamed("sottostringa")};
    return h;
}

// Reads fixed-size fields off the front of the input.
struct Bytes {
    const uint8_t* p;
    size_t n;
    template <class T> T take() {
        T v{};
        size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    std::string_view takeText(size_t most) {
        size_t k = n < most ? n : most;
        std::string_view t(reinterpret_cast<const char*>(p), k);
        p += k;
        n -= k;
        return t;
    }
};

// A word of 8-bit characters; zero bytes cannot live in a word, so they
// become the escape code that stands for them.
Node* wordFrom(std::string_view text) {
    std::string s(text);
    uint16_t type = StringWord;
    for (char& c : s) {
        if (c == 0) c = (char)escapedCode(0);
        if (isEscapedCode((unsigned char)c)) type = BackslashedWord;
    }
    return makeStringFrom(s, type);
}

// Calls a handler on a fresh input list and puts the interpreter back to a
// quiet state afterwards, as the top level would.
Node* call(Handler h, std::initializer_list<Node*> items) {
    Node* inputs = ref(makeList(items));
    Node* result = callHandler(h, inputs);
    ref(result);
    deref(inputs);
    vm.machine.StopState = Running;
    assign(vm.errors.pendingError, nullptr);
    return result;
}

void checkFormato(Node* result) {
    if (result == Unbound) return;
    if (!isStringType(result) || result->length > 99) std::abort();
}

void checkSearch(Node* result, Node* container) {
    if (result == Unbound || result == sw::vero || result == sw::falso ||
        result == vm.objects.EmptyWord)
        return;
    // membro on a word outputs a tail of the container's text, sharing it.
    Node* text = toText(container);
    if (!isStringType(result) || !isStringType(text)) std::abort();
    if (result->length > text->length) std::abort();
    if (std::memcmp(result->text, text->text + (text->length - result->length), result->length))
        std::abort();
    freeIfUnowned(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Handlers& h = handlers();
    Bytes in{data, size};
    uint8_t mode = in.take<uint8_t>();

    // formato: the number as a double or as text, the width, then a precision
    // or a template (a word, or a list of two words).
    Node* number = (mode & 1) ? makeFloat(in.take<double>()) : wordFrom(in.takeText(12));
    int32_t width = in.take<int32_t>();
    if (mode & 2) width = width % 200;
    Node* third;
    if (width >= 0) {
        third = (mode & 4) ? makeInteger(in.take<int32_t>() % 300) : wordFrom(in.takeText(6));
    } else if (mode & 8) {
        Node* a = wordFrom(in.takeText(8));
        third = makeList({a, wordFrom(in.takeText(8))});
    } else {
        third = wordFrom(in.takeText(24));
    }
    Node* result = call(h.formato, {number, makeInteger(width), third});
    checkFormato(result);
    deref(result);

    // The searches: a thing and a container, both words.
    size_t split = in.n ? in.take<uint8_t>() % (in.n + 1) : 0;
    Node* thing = ref(wordFrom(in.takeText(split)));
    Node* container = ref(wordFrom(in.takeText(in.n)));
    for (Handler s : {h.membrop, h.membro, h.sottostringa}) {
        Node* r = call(s, {thing, container});
        checkSearch(r, container);
        deref(r);
    }
    deref(thing);
    deref(container);
    return 0;
}
