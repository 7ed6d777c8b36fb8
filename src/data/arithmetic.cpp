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

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/primitives.h"
#include "core/words.h"
#include "data/inputs.h"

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
bool floatUnary(Engine& e, Node* cell) {
    double x = e.fa;
    switch (e.code) {
    case '-': e.fa = -x; break;
    case '/':
        if (x == 0) return refuse(car(cell));
        e.fa = 1 / x;
        break;
    case '~': return refuse(car(cell));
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
        if (libraryError(r, x)) return refuse(car(cell));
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
bool unary(Engine& e, Node* cell) {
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
    return floatUnary(e, cell);
}

// One step with a floating operand; false after an error.
bool floatStep(Engine& e, double y, Node* cell) {
    double x = e.fa;
    switch (e.code) {
    case '+':
    case '-':
    case '*':
    case '/':
        if (e.code == '/' && y == 0) return refuse(car(cell));
        e.fa = e.code == '+' ? x + y : e.code == '-' ? x - y : e.code == '*' ? x * y : x / y;
        if (std::isnan(e.fa)) return refuse(car(cell));
        if (e.code == '*' && e.wantInteger) {
            e.wantInteger = false;
            if (e.fa >= -IntegerLimit && e.fa <= IntegerLimit) e.truncate();
        }
        return true;
    case 'p': {
        double r = std::pow(x, y);
        if (libraryError(r, x, y)) return refuse(car(cell));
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
        Node* current = car(cell);
        return refuse(nodeType(current) == FloatWord ? current : makeFloat(x));
    }
    default: return true;
    }
}

// One step with an integer operand in integer mode; false after an error.
bool integerStep(Engine& e, int32_t y, Node* cell) {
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
        return floatStep(e, y, cell);
    }
    case '*':
        if (x >= -16382 && x <= 16382 && y >= -16382 && y <= 16382) {
            e.ia = x * y;
            return true;
        }
        e.wantInteger = true;
        e.toFloat();
        return floatStep(e, y, cell);
    case '/':
        if (y == 0) return refuse(car(cell));
        if (!(x == INT32_MIN && y == -1) && x % y == 0) {
            e.ia = x / y;
            return true;
        }
        e.toFloat();
        return floatStep(e, y, cell);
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
    case 'X': e.toFloat(); return floatStep(e, y, cell);
    default: return true;
    }
}

// The number in a cell through the check the code asks for.
Node* fetch(Node* cell, char code) {
    return (code == '%' || code == 'm') ? integerInput(cell) : numberInput(cell);
}

// The engine: folds the inputs from left to right with one operation code.
Node* applyArithmetic(Node* inputs, char code) {
    if (!inputs) {
        raiseError(NotEnoughInputs);
        return Unbound;
    }
    Node* n = fetch(inputs, code);
    if (throwing()) return Unbound;
    Engine e{code, n->type == IntegerWord, 0, 0.0, false};
    if (e.integerMode)
        e.ia = n->intValue;
    else
        e.fa = n->floatValue;
    if (!cdr(inputs)) {
        if (!unary(e, inputs)) return Unbound;
    } else {
        for (Node* cell = cdr(inputs); cell; cell = cdr(cell)) {
            n = fetch(cell, code);
            if (throwing()) return Unbound;
            bool ok;
            if (n->type == IntegerWord && e.integerMode) {
                ok = integerStep(e, n->intValue, cell);
            } else {
                e.toFloat();
                ok = floatStep(e, n->type == IntegerWord ? n->intValue : n->floatValue, cell);
            }
            if (!ok) return Unbound;
        }
    }
    if (e.integerMode) return makeInteger(e.ia);
    return makeFloat(std::isnan(e.fa) ? 0.0 : e.fa);
}

// A handler per operation code, and one for the codes whose primitives output
// a fixed value when called with no inputs at all.
template <char Code> Node* arithmetic(Node* inputs) { return applyArithmetic(inputs, Code); }
template <char Code, int32_t Identity> Node* foldable(Node* inputs) {
    return inputs ? applyArithmetic(inputs, Code) : makeInteger(Identity);
}

// The second input's cell, raising NotEnoughInputs when there is none (an
// infix operator applied to a one-element list).
Node* secondCell(Node* inputs) {
    Node* cell = cdr(inputs);
    if (!cell) raiseError(NotEnoughInputs);
    return cell;
}

// minore?, <, maggiore?, >: the sign the comparison must have.
template <int Sign> Node* numericOrder(Node* inputs) {
    Node* a = numberInput(inputs);
    if (throwing()) return Unbound;
    Node* b = numberInput(secondCell(inputs));
    if (throwing()) return Unbound;
    return truth(compareNumbers(a, b) == Sign);
}

// uguale?, equivale?, =: any two values, as they are.
Node* prim_uguale(Node* inputs) {
    Node* cell = secondCell(inputs);
    if (throwing()) return Unbound;
    return truth(equalValues(car(inputs), car(cell), ignoreCase()));
}

// .eq: the very same node.
Node* prim_eq(Node* inputs) {
    Node* cell = secondCell(inputs);
    if (throwing()) return Unbound;
    return truth(car(inputs) == car(cell));
}

// prima?, before?: words sort by their text, so 10 comes before 9.
Node* prim_prima(Node* inputs) {
    Node* a = wordInput(inputs);
    if (throwing()) return Unbound;
    Node* b = wordInput(secondCell(inputs));
    if (throwing()) return Unbound;
    return truth(compareWords(a, b, ignoreCase()) < 0);
}

// The whole state of the pseudo-random generator.
uint32_t randomSeed = 1;

// One draw: a linear congruential step, yielding bits 16..30 (0 .. 32767).
int32_t randomDraw() {
    randomSeed = randomSeed * 22695477u + 1u;
    return static_cast<int32_t>((randomSeed >> 16) & 0x7FFF);
}

// acaso n: 0 .. n-1 from a 30-bit value made of two draws (made even for 0).
Node* prim_acaso(Node* inputs) {
    Node* n = naturalInput(inputs);
    if (throwing()) return Unbound;
    int32_t high = randomDraw();
    int32_t low = randomDraw();
    int32_t value = high * 32768 + low;
    return makeInteger(n->intValue == 0 ? 0 : value % n->intValue);
}

// riacaso [seed]: a negative seed is taken as its two's complement.
Node* prim_riacaso(Node* inputs) {
    uint32_t seed = 1;
    if (inputs) {
        Node* n = integerInput(inputs);
        if (throwing()) return Unbound;
        seed = static_cast<uint32_t>(n->intValue);
    }
    randomSeed = seed;
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"somma", 0, 2, -1, 2, foldable<'+', 0>},
    {"+", 1, 1, 1, 4, foldable<'+', 0>},
    {"differenza", 2, 2, 2, 2, arithmetic<'-'>},
    {"-", 1, 1, 1, 4, arithmetic<'-'>},
    {"minus", 1, 1, 1, 2, arithmetic<'-'>},
    {"--", 1, 1, 1, 6, arithmetic<'-'>},
    {"prodotto", 0, 2, -1, 2, foldable<'*', 1>},
    {"*", 1, 1, 1, 5, foldable<'*', 1>},
    {"quoziente", 1, 2, 2, 2, arithmetic<'/'>},
    {"/", 1, 1, 1, 5, arithmetic<'/'>},
    {"resto", 2, 2, 2, 2, arithmetic<'%'>},
    {"modulo", 2, 2, 2, 2, arithmetic<'m'>},
    {"bitand", 0, 2, -1, 2, foldable<'&', -1>},
    {"bitor", 0, 2, -1, 2, foldable<'|', 0>},
    {"bitxor", 0, 2, -1, 2, foldable<'^', 0>},
    {"bitnot", 1, 1, 1, 2, arithmetic<'~'>},
    {"scorriaritmetico", 2, 2, 2, 2, arithmetic<'a'>},
    {"scorrisin", 2, 2, 2, 2, arithmetic<'l'>},
    {"sen", 1, 1, 1, 2, arithmetic<'s'>},
    {"cos", 1, 1, 1, 2, arithmetic<'c'>},
    {"tan", 1, 1, 1, 2, arithmetic<'t'>},
    {"arcsin", 1, 1, 1, 2, arithmetic<'v'>},
    {"arccos", 1, 1, 1, 2, arithmetic<'w'>},
    {"arctan", 1, 1, 2, 2, arithmetic<'x'>},
    {"radsen", 1, 1, 1, 2, arithmetic<'S'>},
    {"radcos", 1, 1, 1, 2, arithmetic<'C'>},
    {"radtan", 1, 1, 1, 2, arithmetic<'T'>},
    {"radarcsin", 1, 1, 1, 2, arithmetic<'V'>},
    {"radarccos", 1, 1, 1, 2, arithmetic<'W'>},
    {"radarctan", 1, 1, 2, 2, arithmetic<'X'>},
    {"radq", 1, 1, 1, 2, arithmetic<'q'>},
    {"int", 1, 1, 1, 2, arithmetic<'i'>},
    {"intero", 1, 1, 1, 2, arithmetic<'i'>},
    {"arrotonda", 1, 1, 1, 2, arithmetic<'r'>},
    {"esp", 1, 1, 1, 2, arithmetic<'e'>},
    {"log10", 1, 1, 1, 2, arithmetic<'g'>},
    {"ln", 1, 1, 1, 2, arithmetic<'n'>},
    {"potenza", 2, 2, 2, 2, arithmetic<'p'>},
    {"minore?", 2, 2, 2, 2, numericOrder<-1>},
    {"<", 1, 1, 1, 3, numericOrder<-1>},
    {"maggiore?", 2, 2, 2, 2, numericOrder<1>},
    {">", 1, 1, 1, 3, numericOrder<1>},
    {"uguale?", 2, 2, 2, 2, prim_uguale},
    {"equivale?", 2, 2, 2, 2, prim_uguale},
    {"=", 1, 1, 1, 3, prim_uguale},
    {".eq", 2, 2, 2, 2, prim_eq},
    {"prima?", 2, 2, 2, 2, prim_prima},
    {"before?", 2, 2, 2, 2, prim_prima},
    {"acaso", 1, 1, 1, 2, prim_acaso},
    {"riacaso", 0, 0, 1, 2, prim_riacaso},
};

} // namespace

void seedRandom(uint32_t seed) { randomSeed = seed; }

const PrimitiveTable arithmeticPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
