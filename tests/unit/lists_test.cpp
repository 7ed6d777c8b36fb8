// Words, lists, arrays and property lists seen from inside: sharing of cells and
// character blocks, the word types made, formato's bounds, the circularity
// check on deep and self-containing structures, and the property trace line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "data/plists.h"
#include "interp_fixture.h"

using namespace brivel;

namespace {

// Searches both tables for the exact name, case included. ADD_FAILURE marks the test as failed but
// does not stop it.
Handler handler(const char* name) {
    for (const PrimitiveTable* t : {&listPrimitives, &plistPrimitives})
        for (size_t i = 0; i < t->count; ++i)
            if (std::strcmp(t->rows[i].name, name) == 0) return t->rows[i].handler;
    ADD_FAILURE() << "no primitive " << name;
    return nullptr;
}

// Calls a primitive on the given inputs; the result is held for the caller.
Node* call(const char* name, std::initializer_list<Node*> items) {
    // The inputs are held during the call, and the result is held before they are released,
    // because it may be part of them: menpri of a list returns one of its own cells. Each result
    // needs one deref by the caller.
    Node* inputs = ref(makeList(items));
    Node* result = ref(callHandler(handler(name), inputs));
    deref(inputs);
    return result;
}

// Clears an error raised by a call, as the top level would.
bool takeError() {
    // The state is read before it is reset, so one call both reports whether an error was raised
    // and lets the next case start without it.
    bool was = throwing();
    vm.machine.StopState = Running;
    assign(vm.errors.pendingError, nullptr);
    return was;
}

// Returns a copy, which stays valid after the word is released.
std::string text(Node* word) { return std::string(storedText(word)); }

class Lists : public ::testing::Test {
protected:
    // The listener in interp_fixture.h has already made a new interpreter when this runs; here its
    // front end is attached and any pending error dropped.
    void SetUp() override {
        brivel::test::interpreter();
        takeError();
    }
};

TEST_F(Lists, RestOfAListIsItsOwnCdr) {
    Node* list = ref(makeList({makeConstString("a"), makeConstString("b"), makeConstString("c")}));
    Node* rest = call("menpri", {list});
    // Comparing pointers, not contents, proves that menpri copies nothing. menult can't share in
    // this way: the list without its last element must end earlier, and cutting the shared cells
    // would shorten the original.
    EXPECT_EQ(rest, list->cdr);
    Node* butLast = call("menult", {list});
    EXPECT_NE(butLast, list); // new cells
    EXPECT_EQ(listLength(butLast), 2);
    EXPECT_EQ(butLast->car, list->car); // same elements
    deref(butLast);
    deref(rest);
    deref(list);
}

TEST_F(Lists, PartsOfAWordShareItsBlockAndType) {
    // Each spelling is four characters long, which the offsets below rely on. The literals are
    // split after the hex escapes because "\x06cd" would be read as one longer escape.
    struct Case {
        const char* spelling;
        uint16_t type;
    } cases[] = {{"abcd", StringWord},
                 {"a\x06"
                  "cd",
                  BackslashedWord},
                 {"ab\x03"
                  "d",
                  BarredWord}};
    for (const Case& c : cases) {
        Node* word = ref(makeStringFrom(c.spelling, c.type));
        struct Part {
            const char* primitive;
            // Offsets and lengths are for a word of four: for "abcd", ultimo is one character at
            // 3, "d", and menult is three from 0, "abc".
            int offset, length;
        } parts[] = {{"primo", 0, 1}, {"ultimo", 3, 1}, {"menpri", 1, 3}, {"menult", 0, 3}};
        for (const Part& p : parts) {
            Node* r = call(p.primitive, {word});
            ASSERT_TRUE(isStringType(r)) << p.primitive;
            // The same block and a pointer into it mean that no characters were copied. The type
            // must carry over as well, even to a part without the special character, such as the
            // "a" that primo takes from the second word.
            EXPECT_EQ(r->block, word->block) << p.primitive;
            EXPECT_EQ(r->text, word->text + p.offset) << p.primitive;
            EXPECT_EQ(r->length, p.length) << p.primitive;
            EXPECT_EQ(r->type, c.type) << p.primitive;
            deref(r);
        }
        // With one character nothing remains, and the result is the interpreter's single EmptyWord
        // whatever the type, not a part of length 0 that would keep the block in use.
        Node* one = ref(makeStringFrom("z", c.type));
        Node* rest = call("menpri", {one});
        EXPECT_EQ(rest, vm.objects.EmptyWord);
        deref(rest);
        deref(one);
        deref(word);
    }
}

TEST_F(Lists, PartOfACaseWordSharesItsSpelling) {
    // An interned word keeps its spelling in the string node at its car, so the part must share
    // that node's block.
    Node* cw = intern(std::string_view("Pippo"));
    Node* r = call("menpri", {cw});
    EXPECT_EQ(r->block, cw->car->block);
    EXPECT_EQ(text(r), "ippo");
    deref(r);
    // A primitive's name is constant program text, which has no block.
    Node* prim = intern(std::string_view("primo"));
    Node* part = call("ultimo", {prim});
    EXPECT_EQ(text(part), "o");
    deref(part);
}

TEST_F(Lists, MemberOfAWordSharesTheContainer) {
    Node* container = ref(makeStringFrom("abcabc"));
    Node* thing = ref(makeStringFrom("c"));
    // The result runs from the first match to the end of the container: "c" is first found at
    // offset 2 of "abcabc", which leaves "cabc".
    Node* r = call("membro", {thing, container});
    ASSERT_TRUE(isStringType(r));
    EXPECT_EQ(r->block, container->block);
    EXPECT_EQ(text(r), "cabc");
    deref(r);
    deref(thing);
    deref(container);
}

TEST_F(Lists, CarMarksEscapeCodesAndNeverStoresAZeroByte) {
    // Only the low eight bits of the code count: 321 is 256 + 65 and gives 'A', while 256 gives 0.
    // A zero is stored as 31 in a BackslashedWord, so that no zero byte appears inside a word.
    struct Case {
        int code;
        unsigned char stored;
        uint16_t type;
    } cases[] = {{65, 'A', StringWord},    {321, 'A', StringWord},    {40, '(', StringWord},
                 {6, 6, BackslashedWord},  {31, 31, BackslashedWord}, {256, 31, BackslashedWord},
                 {0, 31, BackslashedWord}, {224, 224, StringWord},    {7, 7, StringWord}};
    for (const Case& c : cases) {
        Node* r = call("car", {makeInteger(c.code)});
        ASSERT_TRUE(isStringType(r)) << c.code;
        EXPECT_EQ(r->length, 1);
        EXPECT_EQ((unsigned char)r->text[0], c.stored) << c.code;
        EXPECT_EQ(r->type, c.type) << c.code;
        EXPECT_EQ(r->text[1], 0);
        deref(r);
    }
    // ascii turns the stored 31 back into 0, so the substitution made by car is not visible to a
    // program.
    Node* zero = call("car", {makeInteger(256)});
    Node* code = call("ascii", {zero});
    EXPECT_EQ(code->intValue, 0);
    deref(code);
    deref(zero);
}

TEST_F(Lists, FormatoNeverPassesNinetyNineCharacters) {
    // The values include some whose plain form is far too long, such as 1e300 with 301 digits
    // before the point, besides infinities, NaN and the smallest denormal.
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0,
                             1,
                             -1,
                             3.14159,
                             1e300,
                             -1e300,
                             1e-300,
                             -1e-300,
                             1e98,
                             1e99,
                             inf,
                             -inf,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             std::nan("")};
    // Widths and precisions crowd around the limit of 99 and reach the ends of int, where adding
    // to them could overflow.
    const int widths[] = {0, 1, 7, 98, 99, 100, 150, 2147483647};
    const int precisions[] = {-2147483647, -1, 0, 2, 15, 97, 98, 99, 100, 1000, 2147483647};
    for (double v : values)
        for (int w : widths)
            for (int p : precisions) {
                Node* r = call("formato", {makeFloat(v), makeInteger(w), makeInteger(p)});
                ASSERT_FALSE(throwing()) << v << " " << w << " " << p;
                ASSERT_TRUE(isStringType(r));
                EXPECT_LE(r->length, 99) << v << " " << w << " " << p;
                // The width is still honoured up to the limit: 7 gives at least 7 characters, and
                // 150 gives exactly 99.
                EXPECT_GE(r->length, std::min(w, 99)) << v << " " << w << " " << p;
                deref(r);
            }
    // With a negative width the third input is a printf template, which can ask for large sizes
    // itself. The last one's precision, 2147483648, is one more than an int holds. Such requests
    // must be cut down, not refused.
    const char* templates[] = {"%f",     "%99.99f", "%.99e",      "%-99g",       "%+#099.99E",
                               "%1000f", "%.1000f", "x%%y%20.3g", "%099999999f", "%.2147483648f"};
    for (double v : values)
        for (const char* t : templates) {
            Node* r = call("formato", {makeFloat(v), makeInteger(-1), makeStringFrom(t)});
            ASSERT_FALSE(throwing()) << v << " " << t;
            ASSERT_TRUE(isStringType(r));
            EXPECT_LE(r->length, 99) << v << " " << t;
            deref(r);
        }
}

TEST_F(Lists, FormatoResults) {
    // 3.14159 with width 7 and precision 2 is "3.14" after three blanks. A precision of -1 gives
    // printf's usual six decimals, and 1e300 changes to exponent form. Template results end in a
    // newline, except for the template of 19 characters.
    struct Case {
        double value;
        int width;
        const char* third; // a precision when the width is not negative
        const char* expected;
    } cases[] = {
        {3.14159, 7, "2", "   3.14"},
        {2, 5, "-1", "2.000000"},
        {1e300, 0, "2", "1.00e+300"},
        {1e-300, 0, "2", "0.00"},
        {12.5, -1, "%.3e", "1.250e+01\n"},
        {12.5, -1, "x=%g%%", "x=12.5%\n"},
        {1, -1, "abcdefghijklmnopq%f", "abcdefghijklmnopq1.000000"},
        {1e300, -1, "%f", "1.000000e+300\n"},
    };
    for (const Case& c : cases) {
        Node* third = c.width >= 0 ? makeInteger(std::atoi(c.third)) : makeStringFrom(c.third);
        Node* r = call("formato", {makeFloat(c.value), makeInteger(c.width), third});
        ASSERT_TRUE(isStringType(r)) << c.expected;
        EXPECT_EQ(text(r), c.expected);
        deref(r);
    }
    // A template needs exactly one conversion, and one that takes a plain double: "%*f" would want
    // a further argument and "%Lf" a long double. The last one has 20 characters, one more than
    // the longest accepted above.
    const char* refused[] = {"%d", "%f%f", "abc", "%*f", "%Lf", "%", "abcdefghijklmnopqr%f"};
    for (const char* t : refused) {
        Node* r = call("formato", {makeFloat(1), makeInteger(-1), makeStringFrom(t)});
        EXPECT_EQ(r, Unbound) << t;
        EXPECT_TRUE(takeError()) << t;
    }
}

TEST_F(Lists, CircularityCheckWalksDeepAndCyclicStructures) {
    // A list nested 300 000 deep: the check keeps its own stack.
    Node* deep = nullptr;
    // Each round wraps the previous list as the only element of a new one, so the depth grows
    // through car. A check that called itself for each level could exhaust the program's stack.
    for (int i = 0; i < 300000; ++i)
        deep = cons(deep, nullptr);
    ref(deep);
    Node* array = call("vettore", {makeInteger(2)});
    // An array made without an origin counts from 1, so index 1 is items[0].
    Node* r = call("aselem", {makeInteger(1), array, deep});
    EXPECT_FALSE(takeError());
    EXPECT_EQ(array->items[0], deep);
    deref(r);

    // A list that contains itself, and an array that holds it: the check
    // ends and accepts it, for the structure does not hold the target.
    Node* cyclic = ref(makeList({makeConstString("p"), makeConstString("q")}));
    // .asprimo and .aselemento store without refusing a cycle, which aselem would do. After these
    // calls the first element of cyclic is cyclic, and the only item of holder is holder.
    r = call(".asprimo", {cyclic, cyclic});
    deref(r);
    Node* holder = call("vettore", {makeInteger(1)});
    r = call(".aselemento", {makeInteger(1), holder, holder});
    deref(r);
    r = call("aselem", {makeInteger(2), array, makeList({cyclic, holder})});
    EXPECT_FALSE(takeError());
    deref(r);
    // Now array holds [cyclic holder]; putting array into holder is refused.
    r = call("aselem", {makeInteger(1), holder, makeList({array})});
    EXPECT_TRUE(takeError());
    deref(r);
    // A refused aselem must leave the array as it was, here still holding itself.
    EXPECT_EQ(holder->items[0], holder);

    // Break the cycles so that the cells can be freed.
    setCar(cyclic, nullptr);
    // The slot is emptied before the count it stood for is given up, so holder never shows an item
    // it no longer owns. Writing to items directly does no counting, hence the deref by hand.
    Node* old = holder->items[0];
    holder->items[0] = nullptr;
    deref(old);
    deref(holder);
    deref(cyclic);
    deref(array);
    deref(deep);
}

TEST_F(Lists, IndexErrorsAreFatalOnTheIndex) {
    // Three items from origin -2 have the indices -2, -1 and 0, so -3 and 1 lie just outside. For
    // 2147483647 the distance from the origin is 2147483649, more than an int holds, and it must
    // still be refused.
    Node* array = call("vettore", {makeInteger(3), makeInteger(-2)});
    struct Case {
        int index;
        bool ok;
    } cases[] = {{-3, false}, {-2, true},           {0, true},
                 {1, false},  {-2147483647, false}, {2147483647, false}};
    for (const Case& c : cases) {
        Node* r = call("elemento", {makeInteger(c.index), array});
        // takeError also clears the error, so the aselem below starts afresh with the same index.
        EXPECT_EQ(takeError(), !c.ok) << c.index;
        deref(r);
        r = call("aselem", {makeInteger(c.index), array, makeConstString("x")});
        EXPECT_EQ(takeError(), !c.ok) << c.index;
        deref(r);
    }
    deref(array);
}

TEST_F(Lists, FindPropertyGivesTheMatchOrThePairBefore) {
    // The list pairs names with values: a 1, b 2, c 3. The result is the cell that holds a name,
    // so b is found two cells on, at cdr->cdr.
    Node* plist = ref(makeList({makeStringFrom("a"), makeInteger(1), makeStringFrom("b"),
                                makeInteger(2), makeStringFrom("c"), makeInteger(3)}));
    Node* b = ref(makeStringFrom("B"));
    EXPECT_EQ(findProperty(plist, b, false, true), plist->cdr->cdr);
    // With the third argument true the answer is the pair before the match, here a's, which is the
    // start of the list. With the fourth false, as in the next check, case counts and "B" no
    // longer matches "b".
    EXPECT_EQ(findProperty(plist, b, true, true), plist);
    EXPECT_EQ(findProperty(plist, b, false, false), nullptr);
    Node* a = ref(makeStringFrom("a"));
    // No pair comes before the first, so the answer is null although the property exists; the next
    // check finds it.
    EXPECT_EQ(findProperty(plist, a, true, true), nullptr);
    EXPECT_EQ(findProperty(plist, a, false, true), plist);
    deref(a);
    deref(b);
    deref(plist);
}

TEST_F(Lists, TracedPropertyChangeWritesItsLine) {
    TextSink sink;
    // The sink is a local object, so the old stream must be put back before the test ends, or the
    // printer would keep a dangling pointer.
    Sink* saved = vm.printer.writeStream;
    vm.printer.writeStream = &sink;
    Node* word = intern(std::string_view("tracciato"));
    addFlags(word, PlistTraced);
    Node* r =
        call("asprop", {word, makeStringFrom("x"), makeList({makeInteger(1), makeInteger(2)})});
    deref(r);
    EXPECT_EQ(sink.text, "Pprop \"tracciato \"x [1 2]\n");

    sink.text.clear();
    // These fields are set directly, without counting. The test holds its own line list, releases
    // it afterwards and puts back the saved pointers with their counts unchanged.
    Node* savedProcedure = vm.machine.runningProcedure;
    Node* savedLine = vm.machine.runningLine;
    vm.machine.runningProcedure = intern(std::string_view("quadrato"));
    vm.machine.runningLine = ref(makeList({intern(std::string_view("avanti")), makeInteger(10)}));
    r = call("asprop", {word, makeInteger(5), makeStringFrom("v")});
    deref(r);
    // A number as property name is written without a quote mark. Inside a procedure the trace adds
    // its name and, on a second line, the line being run; the first call, made with none running,
    // wrote neither.
    EXPECT_EQ(sink.text, "Pprop \"tracciato 5 \"v in quadrato\n[avanti 10]\n");
    deref(vm.machine.runningLine);
    vm.machine.runningLine = savedLine;
    vm.machine.runningProcedure = savedProcedure;
    clearFlags(word, PlistTraced);
    vm.printer.writeStream = saved;
}

} // namespace
