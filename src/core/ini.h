// Brivel.ini: sections of keys (case-insensitive), read at start-up and written on exit.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brivel {

class IniFile {
public:
    // Loads the file at path; a missing or unreadable file is empty.
    explicit IniFile(std::string path);
    const std::string& path() const { return path_; }

    std::string getString(std::string_view section, std::string_view key,
                          std::string_view def) const;
    int getInt(std::string_view section, std::string_view key, int def) const;
    // A rectangle "left,top,width,height"; any single separator works and a
    // missing number reads as 0.
    bool getRect(std::string_view section, std::string_view key, int rect[4]) const;
    void setString(std::string_view section, std::string_view key, std::string_view value);
    void setInt(std::string_view section, std::string_view key, int value);
    void setRect(std::string_view section, std::string_view key, const int rect[4]);
    // Forgets a key; nothing happens when it is not there.
    void remove(std::string_view section, std::string_view key);
    // Writes the file (through a temporary file renamed over it).
    bool save() const;

private:
    std::string path_;
    // section (lower case) -> key (lower case) -> (written key, value)
    std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> data_;
    std::map<std::string, std::string> sectionNames_;
};

// The location of Brivel.ini: $BRIVEL_INI, else $XDG_CONFIG_HOME/Brivel.ini,
// else ~/.config/Brivel.ini.
std::string iniPath();
// The settings of this run, loaded at start-up.
IniFile& settings();

} // namespace brivel
