// Fuzz target for the settings-file reader: arbitrary bytes as Brivel.ini.
//
// The file is read and every key it defines is looked up, as a string, a
// number and a rectangle. The settings are then written back, with one key
// set afresh, and read again: every key must keep its value (the key set
// afresh has its line breaks made blanks, as the writer keeps values on one
// line), and writing what was read must never fail.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/ini.h"

using namespace brivel;

namespace {

std::string& scratchDir() {
    static std::string path;
    return path;
}

void removeScratch() {
    ::unlink((scratchDir() + "/in.ini").c_str());
    ::unlink((scratchDir() + "/out.ini").c_str());
    ::rmdir(scratchDir().c_str());
}

std::string trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The (section, key) names the file's lines define, found by a reading of
// its own: a "[name" line opens a section, a "key=value" line inside one
// defines a key.
std::vector<std::pair<std::string, std::string>> namesIn(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> names;
    std::string section;
    bool inSection = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = trimmed(std::string_view(line).substr(
                1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = true;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        std::string key = trimmed(std::string_view(line).substr(0, eq));
        if (!key.empty()) names.emplace_back(section, key);
    }
    return names;
}

// Section names are compared without regard to case, as the settings file does.
bool isFuzzSection(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name == "fuzz";
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        char pattern[] = "/tmp/brivel-ini-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        scratchDir() = pattern;
        std::atexit(removeScratch);
        return true;
    }();
    (void)ready;
    const std::string in = scratchDir() + "/in.ini", out = scratchDir() + "/out.ini";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    IniFile file(in);
    auto names = namesIn(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> values;
    for (const auto& [section, key] : names) {
        values.push_back(file.getString(section, key, "a"));
        // A key that is there gives its value whatever the default.
        if (file.getString(section, key, "b") != values.back()) std::abort();
        (void)file.getInt(section, key, 7);
        int rect[4];
        (void)file.getRect(section, key, rect);
    }

    // The settings read are written back unchanged and read again.
    {
        std::FILE* g = std::fopen(out.c_str(), "wb");
        if (!g) std::abort();
        if (size && std::fwrite(data, 1, size, g) != size) std::abort();
        std::fclose(g);
    }
    IniFile rewritten(out);
    // One key set afresh: a value is kept on one line.
    std::string first = values.empty() ? std::string("x\ry") : values.front();
    rewritten.setString("Fuzz", "Chiave", first);
    if (!rewritten.save()) std::abort();
    IniFile again(out);
    for (size_t i = 0; i < names.size(); ++i) {
        if (isFuzzSection(names[i].first)) continue;
        if (again.getString(names[i].first, names[i].second, "") != values[i]) std::abort();
    }
    if (again.getString("fuzz", "chiave", "") != trimmed(oneLine(first)) &&
        again.getString("fuzz", "chiave", "") != oneLine(first))
        std::abort();
    return 0;
}
