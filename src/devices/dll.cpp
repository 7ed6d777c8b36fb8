// The shared-library primitives: loading a library, checking a call description, calling through
// libffi.
#include "devices/dll.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <ffi.h>

#include "core/charset.h"
#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "devices/deviceerror.h"
#include "devices/state.h"

namespace brivel {

namespace {

// The interpreter's loaded library.
DllState& loaded() { return vm.devices->library; }

} // namespace

// ---------------------------------------------------------------------------
// Checking a call

bool dllType(const std::string& text, DllType& type) {
    if (text.empty()) return false;
    switch (std::toupper((unsigned char)text[0])) {
    case 'W': type = DllType::Word; return true;
    case 'L': type = DllType::Long; return true;
    case 'F': type = DllType::Float; return true;
    case 'S': type = DllType::String; return true;
    case 'V': type = DllType::Void; return true;
    default: return false;
    }
}

namespace {

// A whole decimal integer (an optional sign, then digits) within the bounds.
bool integerText(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    const char* s = text.c_str();
    if (!*s || std::isspace((unsigned char)*s)) return false;
    char* end;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < low || v > high) return false;
    value = v;
    return true;
}

// A whole number text read as a double.
bool realText(const std::string& text, double& value) {
    const char* s = text.c_str();
    if (!*s || std::isspace((unsigned char)*s)) return false;
    char* end;
    double v = std::strtod(s, &end);
    if (*end) return false;
    value = v;
    return true;
}

bool convertValue(const std::string& text, DllArgument& a) {
    switch (a.type) {
    case DllType::Word: return integerText(text, -32768, 65535, a.integer);
    case DllType::Long: return integerText(text, INT32_MIN, UINT32_MAX, a.integer);
    case DllType::Float: return realText(text, a.real);
    case DllType::String: a.text = toUtf8(text); return true;
    case DllType::Void: return true;
    }
    return false;
}

} // namespace

DllCallProblem describeDllCall(const std::string& resultType, const std::vector<std::string>& pairs,
                               DllCall& call) {
    call.arguments.clear();
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        DllArgument a;
        if (!dllType(pairs[i], a.type)) return DllCallProblem::BadArgumentType;
        if (!convertValue(pairs[i + 1], a)) return DllCallProblem::BadValue;
        if (a.type == DllType::Void) continue;
        if ((int)call.arguments.size() == MaxDllArguments) return DllCallProblem::TooManyArguments;
        call.arguments.push_back(std::move(a));
    }
    // The pairs were listed from the last parameter to the first.
    std::reverse(call.arguments.begin(), call.arguments.end());
    if (!dllType(resultType, call.result)) return DllCallProblem::BadResultType;
    return DllCallProblem::None;
}

// ---------------------------------------------------------------------------
// Calling

namespace {

// The text "%f" makes of a double, however long.
std::string fixedText(double v) {
    int n = std::snprintf(nullptr, 0, "%f", v);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) std::snprintf(text.data(), text.size() + 1, "%f", v);
    return text;
}

} // namespace

std::string performDllCall(void* function, const DllCall& call) {
    size_t n = call.arguments.size();
    std::vector<ffi_type*> types(n);
    // Each argument's storage; values[i] points into it.
    struct Slot {
        int16_t s16;
        uint16_t u16;
        int32_t s32;
        uint32_t u32;
        double real;
        const char* text;
    };
    std::vector<Slot> slots(n);
    std::vector<void*> values(n);
    for (size_t i = 0; i < n; ++i) {
        const DllArgument& a = call.arguments[i];
        Slot& s = slots[i];
        switch (a.type) {
        case DllType::Word:
            // A negative value is a short, any other an unsigned short, so
            // that the register holds it extended as the callee expects.
            if (a.integer < 0) {
                s.s16 = (int16_t)a.integer;
                types[i] = &ffi_type_sint16;
                values[i] = &s.s16;
            } else {
                s.u16 = (uint16_t)a.integer;
                types[i] = &ffi_type_uint16;
                values[i] = &s.u16;
            }
            break;
        case DllType::Long:
            if (a.integer <= INT32_MAX) {
                s.s32 = (int32_t)a.integer;
                types[i] = &ffi_type_sint32;
                values[i] = &s.s32;
            } else {
                s.u32 = (uint32_t)a.integer;
                types[i] = &ffi_type_uint32;
                values[i] = &s.u32;
            }
            break;
        case DllType::Float:
            s.real = a.real;
            types[i] = &ffi_type_double;
            values[i] = &s.real;
            break;
        case DllType::String:
            s.text = a.text.c_str();
            types[i] = &ffi_type_pointer;
            values[i] = &s.text;
            break;
        case DllType::Void: break; // never kept as an argument
        }
    }
    ffi_type* resultType = &ffi_type_void;
    switch (call.result) {
    case DllType::Word: resultType = &ffi_type_uint16; break;
    case DllType::Long: resultType = &ffi_type_sint32; break;
    case DllType::Float: resultType = &ffi_type_double; break;
    case DllType::String: resultType = &ffi_type_pointer; break;
    case DllType::Void: break;
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, (unsigned)n, resultType, types.data()) != FFI_OK)
        return {};
    // Small integer results come back widened to a whole ffi_arg.
    union {
        ffi_arg integer;
        double real;
        void* pointer;
    } result{};
    ffi_call(&cif, FFI_FN(function), &result, values.data());
    switch (call.result) {
    case DllType::Word: return std::to_string((uint16_t)result.integer);
    case DllType::Long: return std::to_string((int32_t)(ffi_sarg)result.integer);
    case DllType::Float: return fixedText(result.real);
    case DllType::String: {
        char* text = (char*)result.pointer;
        if (!text) return {};
        std::string local = toLocal(text);
        std::free(text);
        return local;
    }
    case DllType::Void: break;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Loading

void* openLibrary(const std::string& name) {
    if (name.empty()) return nullptr;
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!handle && base.find('.') == std::string::npos) {
#ifdef __APPLE__
        std::string withSuffix = name + ".dylib";
#else
        std::string withSuffix = name + ".so";
#endif
        handle = ::dlopen(withSuffix.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return handle;
}

void DllState::close() {
    if (library) ::dlclose(library);
    library = nullptr;
}

void closeLibrary() { loaded().close(); }

// ---------------------------------------------------------------------------
// The primitives

namespace {

Node* libraryFailure(const char* text) { return deviceFailure("Erroree DLL", text); }

// The printed forms of the elements of a proper list (an empty list, or
// cells ending in the empty list); false for anything else, such as a word,
// a list with a word for its tail or a circular list.
bool elementTexts(Node* list, std::vector<std::string>& texts) {
    int64_t length = listLength(list);
    Node* l = list;
    for (int64_t i = 0; i < length && isListCell(l); ++i, l = l->cdr) {
        texts.push_back(printedForm(l->car));
        if (throwing()) return false;
    }
    return l == nullptr;
}

const char* problemText(DllCallProblem problem) {
    static std::string tooMany =
        "Troppi argomenti (al massimo " + std::to_string(MaxDllArguments) + ")";
    switch (problem) {
    case DllCallProblem::BadArgumentType: return "Tipo di argomento non valido";
    case DllCallProblem::BadValue: return "Valore di argomento non valido";
    case DllCallProblem::TooManyArguments: return tooMany.c_str();
    case DllCallProblem::BadResultType: return "Tipo dato restituito non valido";
    case DllCallProblem::None: break;
    }
    return "";
}

// caricadll name: loads the library; one at a time.
Node* prim_caricadll(Args in) {
    std::string name = printedForm(in[0]);
    STOP_IF_THROWING();
    if (loaded().library) return libraryFailure("DLL già caricata");
    loaded().library = openLibrary(toUtf8(name));
    if (!loaded().library) return libraryFailure("Caricamento DLL fallito");
    return Unbound;
}

// liberadll: unloads the library.
Node* prim_liberadll(Args) {
    if (!loaded().library) return libraryFailure("Caricamento DLL fallito");
    closeLibrary();
    return Unbound;
}

// chiamadll [result function type value ...]: calls the function; outputs
// its result as analizza would read it, or nothing for an empty result.
Node* prim_chiamadll(Args in) {
    if (!loaded().library) return libraryFailure("Caricamento DLL fallito");
    Node* list = in[0];
    std::vector<std::string> texts;
    bool proper = isListCell(list) && elementTexts(list, texts);
    STOP_IF_THROWING();
    if (!proper) return libraryFailure("Argomento errato");
    if (texts.size() % 2 != 0) return libraryFailure("Dati/tipo non appaiati");
    ::dlerror();
    void* function = ::dlsym(loaded().library, toUtf8(texts[1]).c_str());
    if (!function) return libraryFailure("Funzione non trovata");
    DllCall call;
    std::vector<std::string> pairs(texts.begin() + 2, texts.end());
    DllCallProblem problem = describeDllCall(texts[0], pairs, call);
    if (problem != DllCallProblem::None) return libraryFailure(problemText(problem));
    std::string result = performDllCall(function, call);
    if (result.empty()) return Unbound;
    return parseText(result, false);
}

const PrimitiveRow rows[] = {
    {"caricadll", Inputs(1), Prefix, prim_caricadll},
    {"liberadll", Inputs(0), Prefix, prim_liberadll},
    {"chiamadll", Inputs(1), Prefix, prim_chiamadll},
};

} // namespace

const PrimitiveTable dllPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
