// The serial port primitives: opening, mode texts, byte and array transfers, the hardware ports.
#include "devices/serial.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/evaluator.h"
#include "core/ini.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"
#include "devices/deviceerror.h"
#include "devices/state.h"

namespace brivel {

namespace {

// The interpreter's port.
SerialState& port() { return vm.devices->serial; }

// ---------------------------------------------------------------------------
// Mode texts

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
    } abbreviations[] = {{11, 110},  {15, 150},  {30, 300},  {60, 600},  {12, 1200},
                         {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200}};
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
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},
#ifdef B460800
        {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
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

void SerialState::close() {
    if (fd < 0) return;
    tcsetattr(fd, TCSANOW, &original);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
    device.clear();
}

void closeSerialPort() { port().close(); }

// ---------------------------------------------------------------------------
// The primitives

namespace {

// Byte transfers move at most this many bytes per call.
constexpr int32_t MaxTransfer = 256;

bool portOpen() { return port().fd >= 0; }

Node* portFailure(const char* text) { return deviceFailure("Errore", text); }

// Opens a terminal device for reading and writing, only if it exists, for
// this program alone, without making it the controlling terminal; -1 when it
// cannot be opened or is no terminal.
int openDevice(const std::string& path, struct termios& original) {
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (tcgetattr(fd, &original) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return -1;
    }
    // Raw bytes, with the line parameters the device had; the modem lines do
    // not hold up reading, and a read gives at once what has arrived.
    struct termios raw = original;
    raw.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CREAD | CLOCAL;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcflush(fd, TCIOFLUSH) != 0 || tcsetattr(fd, TCSANOW, &raw) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The control bits of the four line parameters.
#ifdef CMSPAR
constexpr tcflag_t LineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
#else
constexpr tcflag_t LineBits = CSIZE | PARENB | PARODD | CSTOPB;
#endif

// Sets the port's line parameters to the mode. A device may take settings
// in part (a pseudo-terminal keeps 8 data bits without parity whatever it is
// asked), so they are read back; when they did not all take, the port is put
// back as it was and the answer is false.
bool setLineParameters(const SerialMode& mode) {
    struct termios before, wanted, now;
    if (tcgetattr(port().fd, &before) != 0) return false;
    wanted = before;
    if (!applySerialMode(mode, wanted) || tcsetattr(port().fd, TCSANOW, &wanted) != 0 ||
        tcgetattr(port().fd, &now) != 0)
        return false;
    if (cfgetospeed(&now) == cfgetospeed(&wanted) && cfgetispeed(&now) == cfgetispeed(&wanted) &&
        (now.c_cflag & LineBits) == (wanted.c_cflag & LineBits))
        return true;
    tcsetattr(port().fd, TCSANOW, &before);
    return false;
}

// Waits until the port takes more output (or a short while, when no events
// are asked for), serving pending events; false when a halt was acted on
// meanwhile (the halt has been raised) or when code they ran closed the port.
bool waitWritable(short events = POLLOUT) {
    int fd = port().fd;
    struct pollfd p = {fd, events, 0};
    ::poll(&p, 1, 20);
    return !poll(true) && port().fd == fd;
}

// Writes all the bytes, waiting while the device's buffer is full; false when
// the write failed or was halted.
bool writeBytes(const unsigned char* bytes, size_t n) {
    int fd = port().fd;
    while (n > 0) {
        ssize_t written = ::write(fd, bytes, n);
        if (written > 0) {
            bytes += written;
            n -= (size_t)written;
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (!waitWritable()) {
            return false;
        }
    }
    return true;
}

// Up to n bytes that have already arrived; 0 when there are none.
size_t readBytes(unsigned char* bytes, size_t n) {
    ssize_t got = ::read(port().fd, bytes, n);
    return got > 0 ? (size_t)got : 0;
}

// Waits until what was written has gone out of the device; false when that
// failed or a halt was acted on meanwhile.
bool drainOutput() {
    while (true) {
        int queued = 0;
        if (::ioctl(port().fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        // The device's buffer is not empty yet: wait a little (no event
        // tells when it is), serving pending events meanwhile.
        if (!waitWritable(0)) return false;
    }
    return tcdrain(port().fd) == 0;
}

// The byte an array element stands for: the low 8 bits of its number,
// truncated toward zero. A non-number raises BadInput and may be replaced.
bool elementByte(Node* element, unsigned char& byte) {
    Node* held = ref(element);
    Node* number;
    while ((number = toNumber(held)) == Unbound) {
        Node* replacement = raiseError(BadInput, held);
        if (throwing()) {
            deref(held);
            return false;
        }
        if (replacement != Unbound) held = reref(held, replacement);
    }
    int64_t v = 0;
    if (number->type == IntegerWord) v = number->intValue;
    else if (std::isfinite(number->floatValue) && std::fabs(number->floatValue) < 9e18)
        v = (int64_t)number->floatValue;
    freeIfUnowned(number);
    deref(held);
    byte = (unsigned char)(v & 0xFF);
    return true;
}

// The array input of the array transfers: refused while it is empty.
Node* arrayInput(Args in, int i) {
    return checkInput(in, i, [](Node* v) { return !v || (isWord(v) && wordText(v).empty()); });
}

// The number of bytes an array transfer moves.
int32_t transferCount(Node* count, Node* array) {
    return std::min({count->intValue, array->size, MaxTransfer});
}

// apriporta name: opens the serial device the name stands for.
Node* prim_apriporta(Args in) {
    std::string name = printedForm(in[0]);
    STOP_IF_THROWING();
    if (portOpen()) return portFailure("PORTA già aperta");
    std::string path = serialDevicePath(name);
    int fd = openDevice(path, port().original);
    if (fd < 0) return portFailure("Non ho potuto aprire la PORTA");
    port().fd = fd;
    port().device = path;
    return Unbound;
}

// chiudiporta: closes the port, putting its settings back.
Node* prim_chiudiporta(Args) {
    if (!portOpen()) return portFailure("Non ho potuto Chiudere porta");
    closeSerialPort();
    return Unbound;
}

// svuotaporta anything: waits until the output has been sent.
Node* prim_svuotaporta(Args) {
    if (!portOpen()) return portFailure("PORTA non aperta");
    if (!drainOutput()) {
        STOP_IF_THROWING();
        return portFailure("Non ho potuto svuotare la PORTA");
    }
    return Unbound;
}

// modoporta text: sets the rate, data bits, parity and stop bits.
Node* prim_modoporta(Args in) {
    std::string text = printedForm(in[0]);
    STOP_IF_THROWING();
    if (!portOpen()) return portFailure("PORTA non aperta");
    SerialMode mode;
    if (!parseSerialMode(text, mode)) return portFailure("Non ho potuto creare dcb sulla PORTA");
    if (!setLineParameters(mode)) return portFailure("Non ho potuto impostare la PORTA");
    return Unbound;
}

// scrivicarsuporta byte: writes the low 8 bits; 1 when written, -1 when the
// write failed.
Node* prim_scrivicarsuporta(Args in) {
    Node* value = TRY(naturalInput(in, 0));
    if (!portOpen()) return portFailure("PORTA non aperta");
    unsigned char byte = (unsigned char)(value->intValue & 0xFF);
    bool ok = writeBytes(&byte, 1);
    STOP_IF_THROWING();
    return makeInteger(ok ? 1 : -1);
}

// leggicardaporta: a byte that has arrived (0..255), or -1 when none has.
Node* prim_leggicardaporta(Args) {
    if (!portOpen()) return portFailure("PORTA non aperta");
    unsigned char byte;
    return makeInteger(readBytes(&byte, 1) == 1 ? byte : -1);
}

// scrivivettoresuporta count array: writes bytes from the array's elements;
// 1 when they were written, 0 when the write failed.
Node* prim_scrivivettoresuporta(Args in) {
    Node* count = TRY(naturalInput(in, 0));
    Node* array = TRY(arrayInput(in, 1));
    if (!isArray(array)) return portFailure("Il primo argomento deve essere un vettore");
    if (!portOpen()) return portFailure("PORTA non aperta");
    int32_t n = transferCount(count, array);
    unsigned char bytes[MaxTransfer];
    for (int32_t i = 0; i < n; ++i)
        if (!elementByte(array->items[i], bytes[i])) return Unbound;
    bool ok = writeBytes(bytes, (size_t)n);
    STOP_IF_THROWING();
    return makeInteger(ok ? 1 : 0);
}

// leggivettoredaporta count array: stores the bytes that have arrived, each
// as a number from -128 to 127, from the array's first element on; outputs
// how many there were.
Node* prim_leggivettoredaporta(Args in) {
    Node* count = TRY(naturalInput(in, 0));
    Node* array = TRY(arrayInput(in, 1));
    if (!isArray(array)) return makeInteger(0);
    if (!portOpen()) return portFailure("PORTA non aperta");
    unsigned char bytes[MaxTransfer];
    size_t got = readBytes(bytes, (size_t)transferCount(count, array));
    for (size_t i = 0; i < got; ++i) {
        Node* old = array->items[i];
        array->items[i] = ref(makeInteger((signed char)bytes[i]));
        deref(old);
    }
    return makeInteger((int32_t)got);
}

// The hardware ports are not reached: the inputs are checked, nothing is
// written, and reads output 0.
Node* prim_hardwareWrite(Args in) {
    TRY(naturalInput(in, 0));
    TRY(naturalInput(in, 1));
    return Unbound;
}

Node* prim_hardwareRead(Args in) {
    for (int i = 0; i < in.size(); ++i)
        TRY(naturalInput(in, i));
    return makeInteger(0);
}

const PrimitiveRow rows[] = {
    {"apriporta", Inputs(1), Prefix, prim_apriporta},
    {"chiudiporta", Inputs(0), Prefix, prim_chiudiporta},
    {"svuotaporta", Inputs(1), Prefix, prim_svuotaporta},
    {"modoporta", Inputs(1), Prefix, prim_modoporta},
    {"scrivicarsuporta", Inputs(1), Prefix, prim_scrivicarsuporta},
    {"leggicardaporta", Inputs(0), Prefix, prim_leggicardaporta},
    {"scrivivettoresuporta", Inputs(2), Prefix, prim_scrivivettoresuporta},
    {"leggivettoredaporta", Inputs(2), Prefix, prim_leggivettoredaporta},
    {"scrivisuportab", Inputs(2), Prefix, prim_hardwareWrite},
    {"scrivisuporta", Inputs(2), Prefix, prim_hardwareWrite},
    {"leggidaportab", Inputs(1), Prefix, prim_hardwareRead},
    {"leggidaporta", Inputs(1), Prefix, prim_hardwareRead},
    {"leggiportag", Inputs(1, 1, 2), Prefix, prim_hardwareRead},
};

} // namespace

const PrimitiveTable serialPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
