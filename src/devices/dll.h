// Calls into a shared library: one library at a time, functions called by name through libffi.
//
// A call is described by a Logo list: the result type, the function's name,
// then (type value) pairs. A type is its first letter, in either case:
//
//   W  a 16-bit integer (-32768 .. 65535), passed as a short or unsigned short;
//      as a result, an unsigned short
//   L  a 32-bit integer (-2147483648 .. 4294967295), passed as an int or
//      unsigned int; as a result, an int
//   F  a double
//   S  a string: the value's text, converted from the 8-bit character set of
//      words to UTF-8, passed as a const char* that lives for the call; as a
//      result, a char* to a zero-terminated UTF-8 string that the function
//      allocated with malloc: it is copied and then released with free (a
//      null pointer gives nothing)
//   V  no argument at all; as a result, void (the call outputs nothing)
//
// The pairs run from the function's last parameter to its first: the first
// pair listed is the last parameter. At most MaxDllArguments parameters are
// passed. The whole list is checked before anything is called, so a bad
// type letter or a value that does not fit its type never reaches the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivel {

// Everything the library primitives keep between calls. A library still
// loaded when the state goes (the interpreter ends) is freed.
struct DllState {
    // The handle of the loaded library, or null.
    void* library = nullptr;

    DllState() = default;
    DllState(const DllState&) = delete;
    DllState& operator=(const DllState&) = delete;
    ~DllState() { close(); }
    // Frees the library, if any.
    void close();
};

constexpr int MaxDllArguments = 32;

enum class DllType { Word, Long, Float, String, Void };

// One parameter of a call, checked and converted.
struct DllArgument {
    DllType type;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

// A checked call, its arguments in parameter order (first parameter first).
struct DllCall {
    DllType result = DllType::Void;
    std::vector<DllArgument> arguments;
};

enum class DllCallProblem { None, BadArgumentType, BadValue, TooManyArguments, BadResultType };

// The type a letter names; false for any other text.
bool dllType(const std::string& text, DllType& type);

// Checks the (type value) texts of the pairs, in list order, and the result
// type's text, and builds the call. The first problem found is returned.
DllCallProblem describeDllCall(const std::string& resultType, const std::vector<std::string>& pairs,
                               DllCall& call);

// Calls the function and returns its result as text in the 8-bit character
// set: a number for W and L, "%f" for F, the string for S, empty for V.
std::string performDllCall(void* function, const DllCall& call);

// Loads a library by name (dlopen's search rules; a name without a dot is
// also tried with ".so" after it). Null when it cannot be loaded.
void* openLibrary(const std::string& name);

// Frees the interpreter's loaded library, if any.
void closeLibrary();

} // namespace brivel
