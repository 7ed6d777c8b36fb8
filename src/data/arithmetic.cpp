// Arithmetic, comparisons and random numbers.
//
// Every numeric primitive except the comparisons and the random ones is served
// by one engine, applyArithmetic, given the list of evaluated inputs and a
// one-character operation code. It folds the inputs from left to right and
// keeps 32-bit integer arithmetic while results stay exact and in range,
// continuing in double precision otherwise. All integer work is done so that
// it can never overflow or shift out of range in the host language: sums and
// differences in 64 bits, shift distances reduced modulo 32 first, and no
// float is converted to an integer unless it is known to be in range.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/words.h"
#include "data/state.h"

namespace brivel {

namespace {

// Degree trigonometry multiplies by this before the circular function; the
// degree inverse functions divide their result by it.
constexpr double Degree = 0.017453292519943295;
// Conversions back to integer accept only the symmetric range, so the most
// negative integer is never produced from a float.
constexpr double IntegerLimit = 2147483647.0;

// The engine's working state for one call.
struct Engine {
    char code;
    bool integerMode;
    int32_t ia; // integer accumulator
    double fa;  // floating accumulator
    // Set when an integer product had to be formed in floating point, so that
    // a result that fits is turned back into an integer.
    bool wantInteger;

    void toFloat() {
        if (integerMode) fa = ia;
        integerMode = false;
    }
    // Truncates the floating accumulator toward zero, entering integer mode
    // when the result is within the symmetric range.
    void truncate() {
        double t = std::trunc(fa);
        if (t >= -IntegerLimit && t <= IntegerLimit) {
            ia = static_cast<int32_t>(t);
            integerMode = true;
        } else {
            fa = t;
        }
    }
};

// Raises the unrecoverable bad-input error; the engine gives up afterwards.
bool refuse(Node* datum) {
    raiseError(BadInputFatal, datum);
    return false;
}

// True when the mathematical library would report an error for a function of
// the given finite or infinite inputs: a domain error gives NaN from numbers,
// a pole or range error an infinity from finite numbers. Underflow is not an
// error.
bool libraryError(double result, double x, double y = 0.0) {
    if (std::isnan(result)) return !std::isnan(x) && !std::isnan(y);
    return std::isinf(result) && std::isfinite(x) && std::isfinite(y);
}

// One-input rules in floating mode; false after an error.
bool floatUnary(Engine& e, Node* input) {
    double x = e.fa;
    switch (e.code) {
    case '-': e.fa = -x; break;
    case '/':
        if (x == 0) return refuse(input);
        e.fa = 1 / x;
        break;
    case '~': return refuse(input);
    case 's': e.fa = std::sin(x * Degree); break;
    case 'c': e.fa = std::cos(x * Degree); break;
    case 't': e.fa = std::tan(x * Degree); break;
    case 'v': e.fa = std::asin(x) / Degree; break;
    case 'w': e.fa = std::acos(x) / Degree; break;
    case 'x': e.fa = std::atan(x) / Degree; break;
    case 'S': e.fa = std::sin(x); break;
    case 'C': e.fa = std::cos(x); break;
    case 'T': e.fa = std::tan(x); break;
    case 'V': e.fa = std::asin(x); break;
    case 'W': e.fa = std::acos(x); break;
    case 'X': e.fa = std::atan(x); break;
    case 'q':
    case 'e':
    case 'g':
    case 'n': {
        double r = e.code == 'q'   ? std::sqrt(x)
                   : e.code == 'e' ? std::exp(x)
                   : e.code == 'g' ? std::log10(x)
                                   : std::log(x);
        if (libraryError(r, x)) return refuse(input);
        e.fa = r;
        break;
    }
    case 'r':
        e.fa = x + (x >= 0 ? 0.5 : -0.5);
        e.truncate();
        break;
    case 'i': e.truncate(); break;
    default: break;
    }
    return true;
}

// One-input rules; false after an error.
bool unary(Engine& e, Node* input) {
    if (e.integerMode) {
        switch (e.code) {
        case '-':
            // The negation of the most negative integer does not fit: it
            // becomes a float, as in the two-input operations.
            if (e.ia == INT32_MIN) {
                e.toFloat();
                e.fa = -e.fa;
            } else {
                e.ia = -e.ia;
            }
            return true;
        case '~': e.ia = ~e.ia; return true;
        case '/':
        case 's':
        case 'c':
        case 't':
        case 'v':
        case 'w':
        case 'x':
        case 'S':
        case 'C':
        case 'T':
        case 'V':
        case 'W':
        case 'X':
        case 'q':
        case 'e':
        case 'g':
        case 'n': e.toFloat(); break;
        default: return true;
        }
    }
    return floatUnary(e, input);
}

// One step with a floating operand; false after an error.
bool floatStep(Engine& e, double y, Node* input) {
    double x = e.fa;
    switch (e.code) {
    case '+':
    case '-':
    case '*':
    case '/':
        if (e.code == '/' && y == 0) return refuse(input);
        e.fa = e.code == '+' ? x + y : e.code == '-' ? x - y : e.code == '*' ? x * y : x / y;
        if (std::isnan(e.fa)) return refuse(input);
        if (e.code == '*' && e.wantInteger) {
            e.wantInteger = false;
            if (e.fa >= -IntegerLimit && e.fa <= IntegerLimit) e.truncate();
        }
        return true;
    case 'p': {
        double r = std::pow(x, y);
        if (libraryError(r, x, y)) return refuse(input);
        e.fa = r;
        return true;
    }
    case 'X': e.fa = std::atan2(y, x); return true;
    case 'x': e.fa = std::atan2(y, x) / Degree; return true;
    case '&':
    case '|':
    case '^':
    case '~':
    case 'a':
    case 'l':
    case '%':
    case 'm': {
        Node* current = input;
        return refuse(nodeType(current) == FloatWord ? current : makeFloat(x));
    }
    default: return true;
    }
}

// One step with an integer operand in integer mode; false after an error.
bool integerStep(Engine& e, int32_t y, Node* input) {
    int32_t x = e.ia;
    switch (e.code) {
    case '+':
    case '-': {
        int64_t r = e.code == '+' ? int64_t{x} + y : int64_t{x} - y;
        if (r >= INT32_MIN && r <= INT32_MAX) {
            e.ia = static_cast<int32_t>(r);
            return true;
        }
        e.toFloat();
        return floatStep(e, y, input);
    }
    case '*':
        if (x >= -16382 && x <= 16382 && y >= -16382 && y <= 16382) {
            e.ia = x * y;
            return true;
        }
        e.wantInteger = true;
        e.toFloat();
        return floatStep(e, y, input);
    case '/':
        if (y == 0) return refuse(input);
        if (!(x == INT32_MIN && y == -1) && x % y == 0) {
            e.ia = x / y;
            return true;
        }
        e.toFloat();
        return floatStep(e, y, input);
    case '%':
    case 'm': {
        if (y == 0 || (x == INT32_MIN && y == -1)) return refuse(makeFloat(x));
        int32_t r = x % y;
        // resto gives a non-zero remainder the sign of the divisor; modulo
        // keeps the truncating remainder, with the sign of the dividend.
        if (e.code == '%' && r != 0 && ((r < 0) != (y < 0))) r += y;
        e.ia = r;
        return true;
    }
    case '&': e.ia = x & y; return true;
    case '|': e.ia = x | y; return true;
    case '^': e.ia = x ^ y; return true;
    case 'a':
    case 'l': {
        uint32_t bits = static_cast<uint32_t>(x);
        if (y >= 0) {
            e.ia = static_cast<int32_t>(bits << (y % 32));
        } else {
            int distance = static_cast<int>((-int64_t{y}) % 32);
            e.ia = e.code == 'a' ? (x >> distance) : static_cast<int32_t>(bits >> distance);
        }
        return true;
    }
    case 'p':
    case 'x':
    case 'X': e.toFloat(); return floatStep(e, y, input);
    default: return true;
    }
}

// Input i through the check the code asks for.
Node* fetch(Args in, int i, char code) {
    return (code == '%' || code == 'm') ? integerInput(in, i) : numberInput(in, i);
}

// The engine: folds the inputs from left to right with one operation code.
Node* applyArithmetic(Args in, char code) {
    Node* n = TRY(fetch(in, 0, code));
    Engine e{code, n->type == IntegerWord, 0, 0.0, false};
    if (e.integerMode) e.ia = n->intValue;
    else e.fa = n->floatValue;
    if (in.size() == 1) {
        if (!unary(e, n)) return Unbound;
    } else {
        for (int i = 1; i < in.size(); ++i) {
            n = TRY(fetch(in, i, code));
            bool ok;
            if (n->type == IntegerWord && e.integerMode) {
                ok = integerStep(e, n->intValue, n);
            } else {
                e.toFloat();
                ok = floatStep(e, n->type == IntegerWord ? n->intValue : n->floatValue, n);
            }
            if (!ok) return Unbound;
        }
    }
    if (e.integerMode) return makeInteger(e.ia);
    return makeFloat(std::isnan(e.fa) ? 0.0 : e.fa);
}

// The operation of a handler's code that has an integer step.
template <char Code> constexpr IntegerOp integerOpOf() {
    switch (Code) {
    case '+': return IntegerOp::Sum;
    case '-': return IntegerOp::Difference;
    case '*': return IntegerOp::Product;
    case '/': return IntegerOp::Quotient;
    case '%': return IntegerOp::Remainder;
    case 'm': return IntegerOp::Modulo;
    case '&': return IntegerOp::BitAnd;
    case '|': return IntegerOp::BitOr;
    default: return IntegerOp::BitXor;
    }
}
template <char Code> constexpr bool hasIntegerStep() {
    return Code == '+' || Code == '-' || Code == '*' || Code == '/' || Code == '%' || Code == 'm' ||
           Code == '&' || Code == '|' || Code == '^';
}

// The usual call, two integers, without the engine: the output of the
// operation's integer step (a result beyond the integer range continuing as
// the float the engine would give), or null for what only the engine does
// (errors, codes with no integer step of their own). The handlers ask it
// first, so that the result is made last, with nothing left to do after it.
template <char Code> inline Node* integerPair(Args in) {
    if constexpr (!hasIntegerStep<Code>()) {
        return nullptr;
    } else {
        if (in.size() != 2 || nodeType(in.slot(0)) != IntegerWord ||
            nodeType(in.slot(1)) != IntegerWord)
            return nullptr;
        int64_t r;
        StepOutcome outcome =
            integerStep(integerOpOf<Code>(), in.slot(0)->intValue, in.slot(1)->intValue, r);
        return outcome == StepRefused ? nullptr : stepOutput(outcome, r);
    }
}

// A handler per operation code, and one for the codes whose primitives output
// a fixed value when called with no inputs at all. Two integers are looked at
// before anything else.
template <char Code> Node* arithmetic(Args in) {
    if (Node* r = integerPair<Code>(in)) return r;
    return applyArithmetic(in, Code);
}
template <char Code, int32_t Identity> Node* foldable(Args in) {
    if (Node* r = integerPair<Code>(in)) return r;
    return in.size() ? applyArithmetic(in, Code) : makeInteger(Identity);
}

// True when the second input is there; NotEnoughInputs otherwise (an infix
// operator applied to a one-element list).
bool hasSecond(Args in) {
    if (in.size() >= 2) return true;
    raiseError(NotEnoughInputs);
    return false;
}

// minore?, <, maggiore?, >: the sign the comparison must have.
template <int Sign> Node* numericOrder(Args in) {
    if (in.size() == 2 && nodeType(in[0]) == IntegerWord && nodeType(in[1]) == IntegerWord) {
        int32_t x = in[0]->intValue, y = in[1]->intValue;
        return truth(Sign < 0 ? x < y : x > y);
    }
    Node* a = numberInput(in, 0);
    if (throwing()) return Unbound;
    Node* b = numberInput(in, 1);
    if (throwing()) return Unbound;
    return truth(compareNumbers(a, b) == Sign);
}

// uguale?, equivale?, =: any two values, as they are.
Node* prim_uguale(Args in) {
    if (!hasSecond(in)) return Unbound;
    Node* a = in[0];
    Node* b = in[1];
    uint16_t ta = nodeType(a), tb = nodeType(b);
    if (ta == IntegerWord && tb == IntegerWord) return truth(a->intValue == b->intValue);
    if (ta == StringWord && tb == StringWord) {
        // Two plain texts differ when their lengths do, and are equal when
        // their characters are, whether or not case is ignored.
        if (a->length != b->length) return truth(false);
        if (std::memcmp(a->text, b->text, a->length) == 0) return truth(true);
    }
    return truth(equalValues(a, b, ignoreCase()));
}

// .eq: the very same node.
Node* prim_eq(Args in) {
    if (!hasSecond(in)) return Unbound;
    return truth(in[0] == in[1]);
}

// prima?, before?: words sort by their text, so 10 comes before 9.
Node* prim_prima(Args in) {
    Node* a = wordInput(in, 0);
    if (throwing()) return Unbound;
    Node* b = wordInput(in, 1);
    if (throwing()) return Unbound;
    return truth(compareWords(a, b, ignoreCase()) < 0);
}

// One draw: a linear congruential step, yielding bits 16..30 (0 .. 32767).
int32_t randomDraw() {
    vm.data->randomSeed = vm.data->randomSeed * 22695477u + 1u;
    return static_cast<int32_t>((vm.data->randomSeed >> 16) & 0x7FFF);
}

// acaso n: 0 .. n-1 from a 30-bit value made of two draws (made even for 0).
Node* prim_acaso(Args in) {
    Node* n = naturalInput(in, 0);
    if (throwing()) return Unbound;
    int32_t high = randomDraw();
    int32_t low = randomDraw();
    int32_t value = high * 32768 + low;
    return makeInteger(n->intValue == 0 ? 0 : value % n->intValue);
}

// riacaso [seed]: a negative seed is taken as its two's complement.
Node* prim_riacaso(Args in) {
    uint32_t seed = 1;
    if (in.size()) {
        Node* n = integerInput(in, 0);
        if (throwing()) return Unbound;
        seed = static_cast<uint32_t>(n->intValue);
    }
    vm.data->randomSeed = seed;
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"somma", Inputs(0, 2, Many), Prefix, foldable<'+', 0>},
    {"+", Inputs(1), InfixSum, foldable<'+', 0>},
    {"differenza", Inputs(2), Prefix, arithmetic<'-'>},
    {"-", Inputs(1), InfixSum, arithmetic<'-'>},
    {"minus", Inputs(1), Prefix, arithmetic<'-'>},
    {"--", Inputs(1), TightMinus, arithmetic<'-'>},
    {"prodotto", Inputs(0, 2, Many), Prefix, foldable<'*', 1>},
    {"*", Inputs(1), InfixProduct, foldable<'*', 1>},
    {"quoziente", Inputs(1, 2, 2), Prefix, arithmetic<'/'>},
    {"/", Inputs(1), InfixProduct, arithmetic<'/'>},
    {"resto", Inputs(2), Prefix, arithmetic<'%'>},
    {"modulo", Inputs(2), Prefix, arithmetic<'m'>},
    {"bitand", Inputs(0, 2, Many), Prefix, foldable<'&', -1>},
    {"bitor", Inputs(0, 2, Many), Prefix, foldable<'|', 0>},
    {"bitxor", Inputs(0, 2, Many), Prefix, foldable<'^', 0>},
    {"bitnot", Inputs(1), Prefix, arithmetic<'~'>},
    {"scorriaritmetico", Inputs(2), Prefix, arithmetic<'a'>},
    {"scorrisin", Inputs(2), Prefix, arithmetic<'l'>},
    {"sen", Inputs(1), Prefix, arithmetic<'s'>},
    {"cos", Inputs(1), Prefix, arithmetic<'c'>},
    {"tan", Inputs(1), Prefix, arithmetic<'t'>},
    {"arcsin", Inputs(1), Prefix, arithmetic<'v'>},
    {"arccos", Inputs(1), Prefix, arithmetic<'w'>},
    {"arctan", Inputs(1, 1, 2), Prefix, arithmetic<'x'>},
    {"radsen", Inputs(1), Prefix, arithmetic<'S'>},
    {"radcos", Inputs(1), Prefix, arithmetic<'C'>},
    {"radtan", Inputs(1), Prefix, arithmetic<'T'>},
    {"radarcsin", Inputs(1), Prefix, arithmetic<'V'>},
    {"radarccos", Inputs(1), Prefix, arithmetic<'W'>},
    {"radarctan", Inputs(1, 1, 2), Prefix, arithmetic<'X'>},
    {"radq", Inputs(1), Prefix, arithmetic<'q'>},
    {"int", Inputs(1), Prefix, arithmetic<'i'>},
    {"intero", Inputs(1), Prefix, arithmetic<'i'>},
    {"arrotonda", Inputs(1), Prefix, arithmetic<'r'>},
    {"esp", Inputs(1), Prefix, arithmetic<'e'>},
    {"log10", Inputs(1), Prefix, arithmetic<'g'>},
    {"ln", Inputs(1), Prefix, arithmetic<'n'>},
    {"potenza", Inputs(2), Prefix, arithmetic<'p'>},
    {"minore?", Inputs(2), Prefix, numericOrder<-1>},
    {"<", Inputs(1), InfixCompare, numericOrder<-1>},
    {"maggiore?", Inputs(2), Prefix, numericOrder<1>},
    {">", Inputs(1), InfixCompare, numericOrder<1>},
    {"uguale?", Inputs(2), Prefix, prim_uguale},
    {"equivale?", Inputs(2), Prefix, prim_uguale},
    {"=", Inputs(1), InfixCompare, prim_uguale},
    {".eq", Inputs(2), Prefix, prim_eq},
    {"prima?", Inputs(2), Prefix, prim_prima},
    {"before?", Inputs(2), Prefix, prim_prima},
    {"acaso", Inputs(1), Prefix, prim_acaso},
    {"riacaso", Inputs(0, 0, 1), Prefix, prim_riacaso},
};

// ORDER: IntegerOp in core/primitives.h.
const IntegerStepRow integerStepRows[] = {
    {foldable<'+', 0>, IntegerOp::Sum},      {arithmetic<'-'>, IntegerOp::Difference},
    {foldable<'*', 1>, IntegerOp::Product},  {arithmetic<'/'>, IntegerOp::Quotient},
    {arithmetic<'%'>, IntegerOp::Remainder}, {arithmetic<'m'>, IntegerOp::Modulo},
    {foldable<'&', -1>, IntegerOp::BitAnd},  {foldable<'|', 0>, IntegerOp::BitOr},
    {foldable<'^', 0>, IntegerOp::BitXor},   {numericOrder<-1>, IntegerOp::Less},
    {numericOrder<1>, IntegerOp::Greater},   {prim_uguale, IntegerOp::Equal},
};

const Handler quiet[] = {prim_uguale, prim_eq};

} // namespace

const QuietHandlers arithmeticQuietHandlers = BRIVEL_QUIET(quiet);

const IntegerStepTable arithmeticIntegerSteps = {integerStepRows, sizeof(integerStepRows) /
                                                                      sizeof(integerStepRows[0])};

void seedRandom(uint32_t seed) { vm.data->randomSeed = seed; }

const PrimitiveTable arithmeticPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
