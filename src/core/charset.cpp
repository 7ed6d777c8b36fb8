// Conversion between the 8-bit character set of words (Windows-1252) and UTF-8.
#include "core/charset.h"

#include <unordered_map>

#include <cstdint>

namespace brivel {

namespace {

// The code points of bytes 0x80..0x9F. The five bytes the set leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
// same value, so that every byte survives a round trip through UTF-8.
constexpr char32_t HighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

// The byte of a code point, or -1 when the set cannot hold it.
int localByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return (int)cp;
    for (int i = 0; i < 32; ++i)
        if (HighTable[i] == cp) return 0x80 + i;
    return -1;
}

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0
// when the bytes there are not a valid sequence (overlong forms, surrogates
// and values above U+10FFFF are refused).
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    auto b = [&](size_t k) { return (unsigned char)s[k]; };
    unsigned char c = b(i);
    size_t len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = b(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back((char)cp);
    } else if (cp < 0x800) {
        out.push_back((char)(0xC0 | (cp >> 6)));
        out.push_back((char)(0x80 | (cp & 0x3F)));
    } else {
        out.push_back((char)(0xE0 | (cp >> 12)));
        out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::string toLocal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {
            // Not UTF-8: the byte is already an 8-bit character.
            out.push_back(utf8[i]);
            ++i;
            continue;
        }
        int byte = localByte(cp);
        out.push_back(byte < 0 ? '?' : (char)byte);
        i += len;
    }
    return out;
}

std::string toUtf8(std::string_view local) {
    std::string out;
    out.reserve(local.size() + local.size() / 4);
    for (char ch : local) {
        unsigned char c = (unsigned char)ch;
        if (c < 0x80) out.push_back(ch);
        else if (c < 0xA0) appendUtf8(out, HighTable[c - 0x80]);
        else appendUtf8(out, c);
    }
    return out;
}

bool isNonAsciiUtf8(std::string_view bytes) {
    bool nonAscii = false;
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        size_t len = decodeUtf8(bytes, i, cp);
        if (len == 0) return false;
        if (cp >= 0x80) nonAscii = true;
        i += len;
    }
    return nonAscii;
}

const char* localText(const char* utf8) {
    const char* p = utf8;
    while (*p && (unsigned char)*p < 0x80)
        ++p;
    if (!*p) return utf8;
    // Converted once per literal; literals live for the whole run.
    static std::unordered_map<const char*, std::string> cache;
    auto it = cache.find(utf8);
    if (it == cache.end()) it = cache.emplace(utf8, toLocal(utf8)).first;
    return it->second.c_str();
}

} // namespace brivel
