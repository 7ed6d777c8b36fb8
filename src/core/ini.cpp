// Brivel.ini: reading, querying and atomically rewriting the settings file.
//
// The file is the classic private-profile text: "[section]" lines followed by
// "key=value" lines. Section and key names compare ignoring the case of A-Z;
// blanks around names and values are dropped, and a value written between
// double quotes keeps its blanks. The first occurrence of a key wins, as with
// the system profile functions whose files this format follows.
#include "core/ini.h"

#include "core/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivel {

namespace {

std::string foldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Names and values are single-line: a line break written into the file would
// start a new key, so line breaks become blanks.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// A value that would not survive trimming or unquoting is written quoted.
std::string quoteIfNeeded(const std::string& value) {
    bool needs =
        !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                           (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
    return needs ? '"' + value + '"' : value;
}

// A base-10 integer at text, as strtol reads it, clamped to the int range.
// end receives the first character after it (text itself when there is none).
int readInteger(const char* text, const char** end) {
    char* stop = nullptr;
    errno = 0;
    long value = std::strtol(text, &stop, 10);
    *end = stop;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates a directory and its missing parents (mode 0700 for the new ones, as
// a configuration directory should be).
void makeDirectories(const std::string& dir) {
    if (dir.empty() || dir == "." || dir == "/") return;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return;
    makeDirectories(directoryOf(dir));
    ::mkdir(dir.c_str(), 0700);
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::string line;
    std::string section; // folded name of the current section
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string_view text = trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            size_t close = text.find(']');
            std::string_view name =
                trim(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
            section = foldCase(name);
            inSection = true;
            sectionNames_.emplace(section, std::string(name));
            data_[section];
            continue;
        }
        size_t eq = text.find('=');
        if (!inSection || eq == std::string_view::npos) continue;
        std::string_view key = trim(text.substr(0, eq));
        std::string_view value = trim(text.substr(eq + 1));
        if (key.empty()) continue;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        data_[section].emplace(foldCase(key), std::make_pair(std::string(key), std::string(value)));
    }
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view def) const {
    auto s = data_.find(foldCase(section));
    if (s == data_.end()) return std::string(def);
    auto k = s->second.find(foldCase(key));
    if (k == s->second.end()) return std::string(def);
    return k->second.second;
}

// A key that is missing or empty gives the default; otherwise the leading
// integer of the value, 0 when it has none.
int IniFile::getInt(std::string_view section, std::string_view key, int def) const {
    std::string value = getString(section, key, "");
    if (value.empty()) return def;
    const char* end;
    return readInteger(value.c_str(), &end);
}

// Four conversions, each after the first starting one character past the end
// of the previous number, so any single separator works; numbers missing at
// the end of the text read as 0. rect keeps its contents when the key is
// missing, so the caller's default stands.
bool IniFile::getRect(std::string_view section, std::string_view key, int rect[4]) const {
    auto s = data_.find(foldCase(section));
    if (s == data_.end()) return false;
    auto k = s->second.find(foldCase(key));
    if (k == s->second.end()) return false;
    const std::string& value = k->second.second;
    const char* p = value.c_str();
    const char* limit = p + value.size();
    for (int i = 0; i < 4; ++i) {
        if (p >= limit) {
            rect[i] = 0;
            continue;
        }
        const char* end;
        rect[i] = readInteger(p, &end);
        p = *end ? end + 1 : limit;
    }
    return true;
}

void IniFile::setString(std::string_view section, std::string_view key, std::string_view value) {
    std::string name = oneLine(trim(section));
    std::string folded = foldCase(name);
    sectionNames_.emplace(folded, name);
    std::string keyName = oneLine(trim(key));
    auto& keys = data_[folded];
    auto found = keys.find(foldCase(keyName));
    if (found != keys.end()) found->second.second = oneLine(value);
    else keys.emplace(foldCase(keyName), std::make_pair(keyName, oneLine(value)));
}

void IniFile::remove(std::string_view section, std::string_view key) {
    auto s = data_.find(foldCase(oneLine(trim(section))));
    if (s != data_.end()) s->second.erase(foldCase(oneLine(trim(key))));
}

void IniFile::setInt(std::string_view section, std::string_view key, int value) {
    setString(section, key, std::to_string(value));
}

void IniFile::setRect(std::string_view section, std::string_view key, const int rect[4]) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", rect[0], rect[1], rect[2], rect[3]);
    setString(section, key, text);
}

// The new contents go to a temporary file in the same directory, which is then
// renamed over the old file: a crash or a full disk never leaves a half-written
// settings file behind.
bool IniFile::save() const {
    std::string text;
    for (const auto& [folded, keys] : data_) {
        auto name = sectionNames_.find(folded);
        text += '[';
        text += name != sectionNames_.end() ? name->second : folded;
        text += "]\n";
        for (const auto& [foldedKey, entry] : keys) {
            text += entry.first;
            text += '=';
            text += quoteIfNeeded(entry.second);
            text += '\n';
        }
        text += '\n';
    }

    makeDirectories(directoryOf(path_));
    return writeFileAtomically(path_, [&text](std::FILE* f) {
               return std::fwrite(text.data(), 1, text.size(), f) == text.size();
           }) == WriteResult::Written;
}

std::string iniPath() {
    const char* explicitPath = std::getenv("BRIVEL_INI");
    if (explicitPath && *explicitPath) return explicitPath;
    // Relative values of XDG_CONFIG_HOME are invalid and ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/Brivel.ini";
    const char* home = std::getenv("HOME");
    std::string homeDir;
    if (home && *home) {
        homeDir = home;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        homeDir = pw->pw_dir;
    } else {
        return "Brivel.ini";
    }
    return homeDir + "/.config/Brivel.ini";
}

IniFile& settings() {
    static IniFile file(iniPath());
    return file;
}

} // namespace brivel
