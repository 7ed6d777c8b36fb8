// The 8-bit character set of words and its conversion to and from UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "core/charset.h"

using namespace brivel;

namespace {

TEST(Charset, Utf8ToLocal) {
    struct Case {
        const char* utf8;
        const char* local;
    } cases[] = {
        {"caff\xC3\xA8", "caff\xE8"},     // è
        {"\xE2\x82\xAC", "\x80"},         // €
        {"\xE2\x80\xA6", "\x85"},         // …
        {"\xC5\xB8", "\x9F"},             // Ÿ
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"}, // the Latin-1 half maps to itself
        {"\xC2\x81\xC2\x9D", "\x81\x9D"}, // the undefined bytes as C1 controls
        {"\xC2\x80", "?"},                // a C1 control the set has no room for
        {"\xE6\xBC\xA2", "?"},            // a CJK character
        {"\xF0\x9F\x98\x80", "?"},        // an emoji
        {"\xE8 e", "\xE8 e"},             // already 8-bit
        {"\xC0\xAF", "\xC0\xAF"},         // an overlong form is not UTF-8
        {"\xED\xA0\x80", "\xED\xA0\x80"}, // nor is a surrogate
        {"\xE2\x82", "\xE2\x82"},         // nor a cut sequence
        {"\x01\x1F\t\n", "\x01\x1F\t\n"}, // control codes pass through
    };
    for (const Case& k : cases)
        EXPECT_EQ(toLocal(k.utf8), k.local) << k.utf8;
}

TEST(Charset, LocalToUtf8AndBack) {
    EXPECT_EQ(toUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(toUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(toUtf8("\x81"), "\xC2\x81");
    EXPECT_EQ(toUtf8("\x99"), "\xE2\x84\xA2"); // ™
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back((char)c);
    std::string utf8 = toUtf8(all);
    EXPECT_TRUE(isNonAsciiUtf8(utf8));
    EXPECT_EQ(toLocal(utf8), all);
}

TEST(Charset, RecognisesUtf8Text) {
    EXPECT_FALSE(isNonAsciiUtf8(""));
    EXPECT_FALSE(isNonAsciiUtf8("ascii only"));
    EXPECT_TRUE(isNonAsciiUtf8("perch\xC3\xA9"));
    EXPECT_FALSE(isNonAsciiUtf8("perch\xE9"));
    EXPECT_FALSE(isNonAsciiUtf8("\xC3\xA9\xE9"));
}

} // namespace
