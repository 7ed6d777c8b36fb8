// A small shared library for the tests of calls into shared libraries: one
// function per argument and result type, and a string made with malloc.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

// Counts the calls made to it; a call with no parameters.
int32_t count_calls() {
    static int32_t calls = 0;
    return ++calls;
}

// Wraps around at 32 bits, as the machine does.
int32_t add_longs(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// First parameter minus the second, so that the order of parameters shows.
int32_t subtract_longs(int32_t a, int32_t b) { return a - b; }

uint32_t unsigned_long(uint32_t a) { return a / 2; }

int32_t short_value(int16_t a) { return a; }

int32_t unsigned_short_value(uint16_t a) { return a; }

// Returns a short; read as a W result, -2 comes back as 65534.
int16_t negative_short(int16_t a) { return (int16_t)-a; }

uint16_t word_sum(uint16_t a, uint16_t b) { return (uint16_t)(a + b); }

double scale(double x, int32_t factor) { return x * factor; }

double halve(double x) { return x / 2; }

// The string's length in bytes, and a word counted after it, so that a W
// parameter and an S parameter are told apart: n * 1000 + strlen(s).
int32_t word_and_string(uint16_t n, const char* s) { return n * 1000 + (int32_t)std::strlen(s); }

// A new copy of the text with its ASCII letters in upper case, made with
// malloc; the caller frees it.
char* upper_copy(const char* s) {
    size_t n = std::strlen(s);
    char* out = (char*)std::malloc(n + 1);
    for (size_t i = 0; i <= n; ++i)
        out[i] = (s[i] >= 'a' && s[i] <= 'z') ? (char)(s[i] - 'a' + 'A') : s[i];
    return out;
}

// The text joined with itself, made with malloc.
char* doubled(const char* s) {
    size_t n = std::strlen(s);
    char* out = (char*)std::malloc(2 * n + 1);
    std::memcpy(out, s, n);
    std::memcpy(out + n, s, n + 1);
    return out;
}

char* no_string() { return nullptr; }

// Remembers its value for last_remembered; returns nothing.
static int32_t remembered = 0;
void remember(int32_t v) { remembered = v; }
int32_t last_remembered() { return remembered; }

// Sums its ten parameters, each weighted by its position (1 for the first),
// so that every position and the order show.
int32_t weighted_sum10(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                       int32_t h, int32_t i, int32_t j) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

// Doubles and integers mixed beyond the registers of most conventions.
double mixed(double a, int32_t b, double c, int32_t d, double e, int32_t f, double g, int32_t h,
             double i, int32_t j, double k) {
    return a + b + c + d + e + f + g + h + i + j + k;
}

// Eight 16-bit parameters, so that some go on the stack: a + 2b + ... + 8h.
int32_t words8(int16_t a, uint16_t b, int16_t c, uint16_t d, int16_t e, uint16_t f, int16_t g,
               uint16_t h) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

int32_t exported_data = 7;

} // extern "C"
