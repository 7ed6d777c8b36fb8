// Cells and words seen from inside: the counting rules, freeing long and deep
// structures, shared character blocks, interning, escape codes and the
// conversions between words and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/interpreter.h"
#include "core/node.h"
#include "core/words.h"
#include "interp_fixture.h"

using namespace brivel;

namespace {

class Words : public ::testing::Test {
protected:
    void SetUp() override { test::interpreter(); }
};

std::string stored(Node* w) { return std::string(storedText(w)); }

TEST_F(Words, ConsCountsItsPartsAndAFreshNodeBelongsToNobody) {
    Node* a = makeConstString("a");
    EXPECT_EQ(a->refcount, 0);
    Node* cell = cons(a, nullptr);
    EXPECT_EQ(a->refcount, 1);
    EXPECT_EQ(cell->refcount, 0);
    ref(cell);
    int64_t before = vm.memory.nodesInUse;
    deref(cell); // frees the cell and the word only it held
    EXPECT_EQ(vm.memory.nodesInUse, before - 2);
}

TEST_F(Words, CountedStoreOfTheSameValueKeepsIt) {
    Node* w = ref(makeStringFrom("tieni"));
    Node* cell = ref(cons(w, nullptr));
    EXPECT_EQ(w->refcount, 2);
    setCar(cell, w); // counts before it releases
    EXPECT_EQ(w->refcount, 2);
    EXPECT_EQ(stored(cell->car), "tieni");
    Node* var = nullptr;
    assign(var, w);
    assign(var, w);
    EXPECT_EQ(w->refcount, 3);
    assign(var, nullptr);
    deref(cell);
    EXPECT_EQ(w->refcount, 1);
    deref(w);
}

TEST_F(Words, FreeIfUnownedLeavesHeldNodes) {
    Node* held = ref(makeInteger(7));
    freeIfUnowned(held);
    EXPECT_EQ(held->type, IntegerWord);
    EXPECT_EQ(held->intValue, 7);
    deref(held);
}

TEST_F(Words, UnboundIsNeverFreed) {
    Node* cell = ref(cons(Unbound, nullptr));
    int before = Unbound->refcount;
    deref(cell);
    EXPECT_EQ(Unbound->refcount, before - 1);
    EXPECT_EQ(Unbound->type, UnboundType);
    // Dropped to zero it comes back at 10000.
    int saved = Unbound->refcount;
    Unbound->refcount = 1;
    deref(Unbound);
    EXPECT_EQ(Unbound->refcount, 10000);
    Unbound->refcount = saved;
}

// nodi: the cells in use and the most in use since it last looked, whether
// the peak was left by freeing or is the count in use now.
TEST_F(Words, NodiReportsThePeakSinceItLastLooked) {
    auto nodi = [] {
        std::string out = test::run("stampa nodi");
        long inUse = 0, peak = 0;
        EXPECT_EQ(std::sscanf(out.c_str(), "%ld %ld", &inUse, &peak), 2) << out;
        return std::pair{inUse, peak};
    };
    nodi();
    auto [inUse, peak] = nodi();
    EXPECT_GE(peak, inUse);
    EXPECT_LT(peak - inUse, 100);

    Node* list = nullptr;
    for (int i = 0; i < 1000; ++i)
        list = cons(makeInteger(SmallIntegerHigh + 1 + i), list);
    ref(list);
    deref(list);
    auto [inUseAfter, peakAfter] = nodi();
    EXPECT_GE(peakAfter - inUseAfter, 1900);
    auto [inUseAgain, peakAgain] = nodi();
    EXPECT_LT(peakAgain - inUseAgain, 100);

    Node* kept = nullptr;
    for (int i = 0; i < 1000; ++i)
        kept = cons(nullptr, kept);
    ref(kept);
    auto [inUseKept, peakKept] = nodi();
    EXPECT_GE(inUseKept - inUseAgain, 1000);
    EXPECT_GE(peakKept, inUseKept);
    deref(kept);
}

// Small blocks given back are used again for blocks of their size, and
// the account sees the bytes asked for, whichever way a block came and went.
TEST_F(Words, SmallBlocksAreKeptForReuseAndAccountedAsAskedFor) {
    int64_t before = memoryUsed();
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t bytes : {1, 8, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000})
        for (int k = 0; k < 600; ++k) {
            void* p = allocAccounted(bytes);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5a, bytes); // all of it is there to write
            blocks.emplace_back(p, bytes);
        }
    int64_t asked = 0;
    for (auto& [p, bytes] : blocks)
        asked += (int64_t)bytes;
    EXPECT_EQ(memoryUsed() - before, asked);
    for (auto& [p, bytes] : blocks)
        freeAccounted(p, bytes);
    EXPECT_EQ(memoryUsed(), before);

    // A block given back is the next one of its class.
    void* a = allocAccounted(40);
    freeAccounted(a, 40);
    void* b = allocAccounted(64);
    EXPECT_EQ(a, b);
    freeAccounted(b, 64);
    EXPECT_EQ(memoryUsed(), before);

    // Words made and dropped over and over leave the account where it was.
    for (int k = 0; k < 2000; ++k)
        deref(ref(makeStringFrom(std::string(k % 200, 'x'))));
    EXPECT_EQ(memoryUsed(), before);
}

TEST_F(Words, ALongListAndADeepListAreFreedWithoutRecursion) {
    int64_t before = vm.memory.nodesInUse;
    Node* list = nullptr;
    for (int i = 0; i < 100000; ++i)
        list = cons(makeInteger(i), list);
    // The small integers are shared, outside the counted cells.
    EXPECT_EQ(vm.memory.nodesInUse, before + 200000 - (SmallIntegerHigh + 1));
    ref(list);
    deref(list);
    EXPECT_EQ(vm.memory.nodesInUse, before);

    Node* deep = nullptr;
    for (int i = 0; i < 100000; ++i)
        deep = cons(deep, nullptr);
    ref(deep);
    deref(deep);
    EXPECT_EQ(vm.memory.nodesInUse, before);
}

TEST_F(Words, WordsCutFromABlockShareItAndTheLastOneFreesIt) {
    // Cells for the three words come from the free list, not a new block
    // (blocks are never returned, and count in memoryUsed).
    Node* warm =
        ref(makeList({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    deref(warm);
    int64_t memBefore = memoryUsed();
    Node* line = ref(makeStringFrom("alfa beta"));
    TextBlock* block = line->block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->count, 1u);
    Node* alfa = ref(makeString(line->text, block, 4, StringWord));
    Node* beta = ref(makeString(line->text + 5, block, 4, StringWord));
    EXPECT_EQ(block->count, 3u);
    EXPECT_EQ(alfa->block, block);
    EXPECT_EQ(stored(beta), "beta");
    deref(line);
    EXPECT_EQ(block->count, 2u);
    EXPECT_EQ(stored(alfa), "alfa"); // the block outlives the line
    deref(alfa);
    deref(beta);
    EXPECT_EQ(memoryUsed(), memBefore);
}

TEST_F(Words, ZeroLengthStringsAreTheEmptyWord) {
    EXPECT_EQ(makeString("abc", nullptr, 0, StringWord), vm.objects.EmptyWord);
    EXPECT_EQ(makeStringFrom(""), vm.objects.EmptyWord);
    EXPECT_EQ(makeConstString(""), vm.objects.EmptyWord);
    EXPECT_EQ(nodeType(vm.objects.EmptyWord), CaseWord);
    EXPECT_EQ(vm.objects.EmptyWord->car->length, 0);
}

TEST_F(Words, InterningKeepsOneObjectPerNameAndOneCaseWordPerSpelling) {
    Node* pippo1 = intern(std::string_view("Pippo"));
    Node* pippo2 = intern(std::string_view("pippo"));
    EXPECT_NE(pippo1, pippo2);
    EXPECT_EQ(wordObject(pippo1), wordObject(pippo2));
    EXPECT_EQ(intern(std::string_view("Pippo")), pippo1);
    EXPECT_EQ(stored(canonicalOf(pippo1)), "pippo");
    EXPECT_EQ(stored(pippo1->car), "Pippo");
    EXPECT_EQ(intern(pippo1), pippo1);

    // Accented letters have no case.
    Node* upper = intern(std::string_view("\xC9"));
    Node* lower = intern(std::string_view("\xE9"));
    EXPECT_NE(wordObject(upper), wordObject(lower));

    // A number interns as its text.
    Node* five = intern(makeInteger(5));
    EXPECT_EQ(nodeType(five->car), StringWord);
    EXPECT_EQ(stored(five->car), "5");

    // An escaped blank and a barred blank name the same thing, as different
    // spellings; neither matches the unescaped spelling.
    Node* backslashed = intern(makeStringFrom("a\x03"
                                              "b",
                                              BackslashedWord));
    Node* barred = intern(makeStringFrom("a\x03"
                                         "b",
                                         BarredWord));
    Node* plain = intern(std::string_view("a b"));
    EXPECT_EQ(wordObject(backslashed), wordObject(plain));
    EXPECT_EQ(wordObject(barred), wordObject(plain));
    EXPECT_EQ(backslashed, barred); // same stored characters, both escaped
    EXPECT_NE(backslashed, plain);
}

TEST_F(Words, EscapeCodesFollowTheTable) {
    struct Case {
        unsigned char c, code;
    } cases[] = {{' ', 3},  {'\t', 4}, {'\n', 5}, {'(', 6},  {'+', 14},  {'~', 15},
                 {')', 16}, {'[', 17}, {']', 18}, {'-', 19}, {'*', 20},  {'/', 21},
                 {'=', 22}, {'<', 23}, {'>', 24}, {'"', 25}, {'\\', 26}, {':', 27},
                 {';', 28}, {'|', 29}, {'?', 30}, {0, 31},   {'a', 'a'}, {200, 200}};
    for (const Case& k : cases) {
        EXPECT_EQ(escapedCode(k.c), k.code) << int(k.c);
        EXPECT_EQ(plainChar(k.code), k.c) << int(k.code);
    }
    for (int c = 7; c <= 13; ++c) {
        EXPECT_FALSE(isEscapedCode((unsigned char)c));
        EXPECT_EQ(plainChar((unsigned char)c), c);
    }
    EXPECT_TRUE(isEscapedCode(3));
    EXPECT_TRUE(isEscapedCode(31));
    EXPECT_FALSE(isEscapedCode(32));
}

TEST_F(Words, NumberSyntaxAndConversion) {
    struct Case {
        const char* text;
        int syntax;
        uint16_t type; // UnboundType: not a number
        double value;
    } cases[] = {
        {"3.", 1, IntegerWord, 3},
        {"-.5", 2, FloatWord, -0.5},
        {"1e3", 2, FloatWord, 1000},
        {"1e", 1, IntegerWord, 1},
        {"1e+", 1, IntegerWord, 1},
        {"5.", 1, IntegerWord, 5},
        {"12a", 0, UnboundType, 0},
        {".", 0, UnboundType, 0},
        {"-", 0, UnboundType, 0},
        {"123456789", 1, IntegerWord, 123456789},
        {"1234567890", 1, FloatWord, 1234567890},
        {"-123456789", 1, FloatWord, -123456789},
        {"-12345678", 1, IntegerWord, -12345678},
        {"2.50", 3, FloatWord, 2.5},
    };
    for (const Case& k : cases) {
        Node* w = ref(makeStringFrom(k.text));
        EXPECT_EQ(numberSyntax(w), k.syntax) << k.text;
        Node* n = toNumber(w);
        if (k.type == UnboundType) {
            EXPECT_EQ(n, Unbound) << k.text;
        } else {
            ASSERT_EQ(nodeType(n), k.type) << k.text;
            double v = k.type == IntegerWord ? n->intValue : n->floatValue;
            EXPECT_DOUBLE_EQ(v, k.value) << k.text;
            freeIfUnowned(n);
        }
        deref(w);
    }
    // Fifty digits are too long for a number; forty-nine are not.
    Node* fifty = ref(makeStringFrom(std::string(50, '1')));
    EXPECT_EQ(numberSyntax(fifty), 0);
    EXPECT_EQ(toNumber(fifty), Unbound);
    deref(fifty);
    Node* fortyNine = ref(makeStringFrom(std::string(49, '1')));
    Node* big = toNumber(fortyNine);
    EXPECT_EQ(nodeType(big), FloatWord);
    freeIfUnowned(big);
    deref(fortyNine);
    // Escaped characters are read as what they stand for: an escaped minus
    // sign still makes a negative number.
    Node* escaped = ref(makeStringFrom("\x13"
                                       "5",
                                       BackslashedWord));
    EXPECT_EQ(numberSyntax(escaped), 1);
    Node* n = toNumber(escaped);
    ASSERT_EQ(nodeType(n), IntegerWord);
    EXPECT_EQ(n->intValue, -5);
    freeIfUnowned(n);
    deref(escaped);
}

TEST_F(Words, NumbersAsText) {
    struct Case {
        Node* number;
        const char* text;
    } cases[] = {
        {makeFloat(3.0), "3"},
        {makeFloat(1e20), "1e+20"},
        {makeFloat(0.1), "0.1"},
        {makeInteger(-42), "-42"},
        {makeFloat(1.0 / 3.0), "0.333333333333333"},
    };
    for (const Case& k : cases) {
        ref(k.number);
        Node* t = ref(toText(k.number));
        EXPECT_EQ(stored(t), k.text);
        deref(t);
        deref(k.number);
    }
    // A float equal to 3 comes back as the integer 3.
    Node* t = ref(toText(makeFloat(3.0)));
    Node* n = toNumber(t);
    ASSERT_EQ(nodeType(n), IntegerWord);
    EXPECT_EQ(n->intValue, 3);
    freeIfUnowned(n);
    deref(t);
}

TEST_F(Words, TextOfQuotedAndColonWords) {
    Node* q = ref(makeQuoted(intern(std::string_view("ciao"))));
    Node* t = ref(toText(q));
    EXPECT_EQ(stored(t), "\"ciao");
    deref(t);
    deref(q);
    Node* c = ref(makeColon(intern(makeStringFrom("a\x03"
                                                  "b",
                                                  BackslashedWord))));
    t = ref(toText(c));
    EXPECT_EQ(t->type, BackslashedWord);
    EXPECT_EQ(wordText(t), ":a b");
    deref(t);
    deref(c);
    EXPECT_EQ(toText(nullptr), Unbound);
}

} // namespace
