// The serial port primitives: opening, mode texts, byte and array transfers, the hardware ports.
#include "devices/serial.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/ini.h"

namespace brivel {

SerialState serialPort;

// ---------------------------------------------------------------------------
// Mode texts

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A whole decimal number of at most nine digits; false otherwise.
bool decimal(std::string_view s, long& value) {
    if (s.empty() || s.size() > 9) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A baud rate; two digits abbreviate the classic rates (96 is 9600).
bool baudValue(std::string_view s, long& baud) {
    static const struct {
        long shortForm, rate;
    } abbreviations[] = {{11, 110},   {15, 150},   {30, 300},   {60, 600},  {12, 1200},
                         {24, 2400},  {48, 4800},  {96, 9600},  {19, 19200}};
    if (!decimal(s, baud) || baud == 0) return false;
    if (s.size() == 2)
        for (const auto& a : abbreviations)
            if (a.shortForm == baud) baud = a.rate;
    return true;
}

bool parityValue(std::string_view s, char& parity) {
    if (s.size() != 1) return false;
    char c = (char)std::toupper((unsigned char)s[0]);
    if (c != 'N' && c != 'E' && c != 'O' && c != 'M' && c != 'S') return false;
    parity = c;
    return true;
}

bool dataValue(std::string_view s, int& bits) {
    if (s.size() != 1 || s[0] < '5' || s[0] > '8') return false;
    bits = s[0] - '0';
    return true;
}

bool stopValue(std::string_view s, int& tenths) {
    if (s == "1") tenths = 10;
    else if (s == "1.5") tenths = 15;
    else if (s == "2") tenths = 20;
    else return false;
    return true;
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> choices) {
    for (std::string_view c : choices)
        if (s == c) return true;
    return false;
}

// Takes a leading port name ("com1", "com1:") off the text.
std::string_view withoutPortName(std::string_view text) {
    std::string_view s = trimmed(text);
    if (s.size() < 4 || s.substr(0, 3) != "com" || !std::isdigit((unsigned char)s[3])) return s;
    size_t end = 3;
    while (end < s.size() && std::isdigit((unsigned char)s[end]))
        ++end;
    if (end < s.size() && s[end] == ':') ++end;
    else if (end < s.size() && !isBlank(s[end])) return s;
    return trimmed(s.substr(end));
}

// baud=b parity=p data=d stop=s, and the flow-control keys, in any order.
bool parseKeys(std::string_view s, SerialMode& mode) {
    while (!s.empty()) {
        size_t end = 0;
        while (end < s.size() && !isBlank(s[end]))
            ++end;
        std::string_view item = s.substr(0, end);
        s = trimmed(s.substr(end));
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) return false;
        std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
        bool ok;
        if (key == "baud") ok = baudValue(value, mode.baud);
        else if (key == "parity") ok = parityValue(value, mode.parity);
        else if (key == "data") ok = dataValue(value, mode.dataBits);
        else if (key == "stop") ok = stopValue(value, mode.stopBitsTenths);
        else if (key == "to" || key == "xon" || key == "odsr" || key == "octs" || key == "idsr")
            ok = oneOf(value, {"on", "off"});
        else if (key == "dtr") ok = oneOf(value, {"on", "off", "hs"});
        else if (key == "rts") ok = oneOf(value, {"on", "off", "hs", "tg"});
        else ok = false;
        if (!ok) return false;
    }
    return true;
}

// baud[,parity[,data[,stop[,retry]]]]; an empty field is not given.
bool parseShortForm(std::string_view s, SerialMode& mode) {
    std::vector<std::string_view> fields;
    while (true) {
        size_t comma = s.find(',');
        fields.push_back(trimmed(s.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    if (fields.size() > 5 || fields[0].empty()) return false;
    if (!baudValue(fields[0], mode.baud)) return false;
    if (fields.size() > 1 && !fields[1].empty() && !parityValue(fields[1], mode.parity))
        return false;
    if (fields.size() > 2 && !fields[2].empty() && !dataValue(fields[2], mode.dataBits))
        return false;
    if (fields.size() > 3 && !fields[3].empty() && !stopValue(fields[3], mode.stopBitsTenths))
        return false;
    if (fields.size() > 4 && !fields[4].empty() && !oneOf(fields[4], {"e", "b", "p", "r"}))
        return false;
    return true;
}

// The system's speed constant for a rate, or B0 when it has none.
speed_t speedConstant(long baud) {
    static const struct {
        long rate;
        speed_t code;
    } speeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},
        {150, B150},       {200, B200},       {300, B300},       {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
    };
    for (const auto& s : speeds)
        if (s.rate == baud) return s.code;
    return B0;
}

} // namespace

bool parseSerialMode(std::string_view text, SerialMode& mode) {
    std::string lower = lowerCase(text);
    std::string_view s = withoutPortName(lower);
    SerialMode parsed;
    bool ok = s.find('=') != std::string_view::npos ? parseKeys(s, parsed)
                                                     : !s.empty() && parseShortForm(s, parsed);
    if (ok) mode = parsed;
    return ok;
}

bool applySerialMode(const SerialMode& mode, struct termios& settings) {
    struct termios t = settings;
    if (mode.baud) {
        speed_t code = speedConstant(mode.baud);
        if (code == B0 || cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0) return false;
    }
    if (mode.dataBits) {
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[mode.dataBits - 5];
    }
    if (mode.parity) {
#ifdef CMSPAR
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        if (mode.parity == 'M') t.c_cflag |= PARENB | PARODD | CMSPAR;
        if (mode.parity == 'S') t.c_cflag |= PARENB | CMSPAR;
#else
        if (mode.parity == 'M' || mode.parity == 'S') return false;
        t.c_cflag &= ~(PARENB | PARODD);
#endif
        if (mode.parity == 'E') t.c_cflag |= PARENB;
        if (mode.parity == 'O') t.c_cflag |= PARENB | PARODD;
    }
    if (mode.stopBitsTenths == 15) return false;
    if (mode.stopBitsTenths == 10) t.c_cflag &= ~CSTOPB;
    if (mode.stopBitsTenths == 20) t.c_cflag |= CSTOPB;
    settings = t;
    return true;
}

// ---------------------------------------------------------------------------
// Opening and closing

std::string serialDevicePath(std::string_view portName) {
    std::string name(trimmed(portName));
    std::string lower = lowerCase(name);
    if (!lower.empty() && lower.back() == ':') lower.pop_back();
    long n = 0;
    if (lower.size() > 3 && lower.substr(0, 3) == "com" && decimal(lower.substr(3), n) && n >= 1) {
        std::string key = "COM" + std::to_string(n);
        std::string configured = settings().getString("LOGO", key, "");
        if (!configured.empty()) return configured;
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    return toUtf8(name);
}

void closeSerialPort() {
    if (serialPort.fd < 0) return;
    tcsetattr(serialPort.fd, TCSANOW, &serialPort.original);
    ::ioctl(serialPort.fd, TIOCNXCL);
    ::close(serialPort.fd);
    serialPort.fd = -1;
    serialPort.device.clear();
}

} // namespace brivel
