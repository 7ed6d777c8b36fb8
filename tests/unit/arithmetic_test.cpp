// Properties of the arithmetic engine, the input checks and the comparisons
// that Logo programs cannot see: allocation, cells rewritten in place, and
// the answers of the three-way comparisons.
#include <string>

#include "core/evaluator.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/words.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::interpreter;

// Calls a primitive's handler directly on a fresh input list.
Node* callNamed(const char* name, Node* inputs) {
    // The handler runs without the evaluator around it. The caller keeps its reference to inputs
    // and disposes of the result itself.
    return callPrimitive(procedureOf(intern(std::string_view(name))), inputs);
}

// Counts the cells in use on either side of each call, so a temporary cell that the arithmetic
// failed to give back would show as well as an extra result.
TEST(Arithmetic, IntegerPathAllocatesOnlyTheResult) {
    interpreter();
    struct Case {
        const char* name;
        // The two remainders differ for a negative dividend: -7 by 2 gives 1 from resto (-7 = -4 *
        // 2 + 1) and -1 from modulo (-7 = -3 * 2 - 1). scorrisin by -1 shifts right and fills with
        // zero: -8 is 4294967288 unsigned, and half of that is 2147483644.
        int32_t a, b, expected;
    } cases[] = {
        {"somma", 2, 3, 5},
        {"differenza", 2, 3, -1},
        {"prodotto", 300, 400, 120000},
        {"quoziente", 12, 4, 3},
        {"resto", -7, 2, 1},
        {"modulo", -7, 2, -1},
        {"bitxor", 12, 10, 6},
        {"scorrisin", -8, -1, 2147483644},
    };
    for (const Case& c : cases) {
        Node* inputs = ref(makeList({makeInteger(c.a), makeInteger(c.b)}));
        // Read after the input list is built, so that its cells do not count.
        int64_t before = vm.memory.nodesInUse;
        Node* result = callNamed(c.name, inputs);
        // A small result is a shared integer, outside the counted cells.
        EXPECT_EQ(vm.memory.nodesInUse - before, isSmallInteger(result) ? 0 : 1) << c.name;
        ASSERT_EQ(nodeType(result), IntegerWord) << c.name;
        EXPECT_EQ(result->intValue, c.expected) << c.name;
        // The result never got a reference, so it is freed as unowned, while inputs was taken with
        // ref and needs deref.
        freeIfUnowned(result);
        deref(inputs);
    }
}

TEST(Arithmetic, ChecksStoreTheConvertedValueInTheSlot) {
    interpreter();
    // The argument list is a window of one place onto this local variable, so a check that
    // rewrites its argument changes slot itself.
    Node* slot = ref(makeStringFrom("7"));
    Args in(&slot, 1);
    Node* n = numberInput(in, 0);
    EXPECT_EQ(slot, n);
    ASSERT_EQ(nodeType(n), IntegerWord);
    EXPECT_EQ(n->intValue, 7);

    // assign puts the new value in the place of the old one, so slot holds one value at a time and
    // the single deref at the end is enough.
    assign(slot, makeStringFrom("4.0"));
    n = naturalInput(in, 0);
    ASSERT_EQ(nodeType(n), IntegerWord);
    EXPECT_EQ(slot, n);
    EXPECT_EQ(n->intValue, 4);

    assign(slot, makeInteger(42));
    Node* w = wordInput(in, 0);
    ASSERT_TRUE(isStringType(w));
    EXPECT_EQ(slot, w);
    EXPECT_EQ(wordText(w), "42");

    assign(slot, makeStringFrom("|stampa 5|"));
    Node* list = runListInput(in, 0);
    EXPECT_TRUE(isList(list));
    EXPECT_EQ(slot, list);
    deref(slot);
}

TEST(Comparisons, TextComparisonsAnswerOnlyMinusOneZeroOrOne) {
    interpreter();
    Node* shortWord = ref(makeStringFrom("a"));
    // The lengths differ by 19999, which tells an answer of -1 or 1 from a plain difference of
    // lengths.
    Node* longWord = ref(makeStringFrom(std::string(20000, 'a')));
    Node* other = ref(makeStringFrom("b"));
    EXPECT_EQ(compareWords(shortWord, longWord, false), -1);
    EXPECT_EQ(compareWords(longWord, shortWord, false), 1);
    EXPECT_EQ(compareWords(longWord, other, false), -1);
    // -9999 marks a pair that cannot be compared, a word against null or Unbound, and is distinct
    // from "less". Two nulls are equal.
    EXPECT_EQ(compareWords(shortWord, nullptr, false), -9999);
    EXPECT_EQ(compareWords(nullptr, nullptr, false), 0);
    EXPECT_EQ(compareWords(Unbound, shortWord, false), -9999);
    deref(shortWord);
    deref(longWord);
    deref(other);
}

TEST(Comparisons, NumbersAgainstWordsAndTexts) {
    interpreter();
    Node* one = ref(makeInteger(1));
    Node* oneText = ref(makeStringFrom("1.0"));
    Node* oneZeroOne = ref(makeStringFrom("01"));
    // The product overflows a double to infinity. Infinity minus itself is not a number, so
    // equality here cannot come from subtracting.
    Node* inf = ref(makeFloat(1e308 * 10));
    // Equality is not transitive: "1.0" and "01" both equal the number 1, but not each other.
    EXPECT_EQ(compareWords(one, oneText, false), 0);
    EXPECT_EQ(compareWords(oneZeroOne, one, false), 0);
    EXPECT_NE(compareWords(oneText, oneZeroOne, false), 0) << "two texts compare as texts";
    EXPECT_EQ(compareNumbers(inf, inf), 0);
    EXPECT_EQ(compareNumbers(one, inf), -1);
    deref(one);
    deref(oneText);
    deref(oneZeroOne);
    deref(inf);
}

TEST(Comparisons, EqualityOfCellsAfterTheComparisonIsUnchanged) {
    interpreter();
    // Comparing a number with a word converts only a temporary copy.
    Node* a = ref(makeList({makeStringFrom("5"), makeInteger(5)}));
    int64_t before = vm.memory.nodesInUse;
    EXPECT_TRUE(equalValues(car(a), car(cdr(a)), true));
    EXPECT_EQ(vm.memory.nodesInUse, before);
    EXPECT_TRUE(isStringType(car(a)));
    deref(a);
}

} // namespace
} // namespace brivel
