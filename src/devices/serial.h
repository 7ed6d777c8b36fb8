// The serial port: one terminal device at a time, opened raw and non-blocking.
//
// A Logo program opens one serial device by a port name ("COM1" ... or a
// device path), sets its line parameters with a mode text and exchanges
// single bytes or arrays of up to 256 bytes with it. Reads never wait: they
// give what has already arrived. The device is put into raw mode (no line
// editing, echo, character translation or software flow control) with the
// rate, character size, parity and stop bits it had; what it was set to before
// is put back when it is closed.
//
// Port names. "COMn" (any case, a trailing colon allowed) names the device
// given by the key COMn of section LOGO of the settings file, and without
// that key /dev/ttyS(n-1); any other name is a device path used as it is.
#pragma once

#include <string>
#include <string_view>

#include <termios.h>

namespace brivel {

// Everything the serial primitives keep between calls. The port still open
// when the state goes (the interpreter ends) is closed and put back.
struct SerialState {
    // The open device, or -1.
    int fd = -1;
    // The device path it was opened with.
    std::string device;
    // The terminal settings found when it was opened, put back on closing.
    struct termios original {};

    SerialState() = default;
    SerialState(const SerialState&) = delete;
    SerialState& operator=(const SerialState&) = delete;
    ~SerialState() { close(); }
    // Closes the port if it is open, putting its settings back.
    void close();
};

// The line parameters a mode text asks for; a field left at 0 was not given
// and keeps the device's current setting.
struct SerialMode {
    long baud = 0;
    int dataBits = 0;
    // 'N', 'E', 'O', 'M' (mark) or 'S' (space).
    char parity = 0;
    // Ten times the stop bits: 10, 15 or 20.
    int stopBitsTenths = 0;
};

// Reads a mode text in either of the classic device-mode forms: the short
// one, "baud[,parity[,data[,stop[,retry]]]]" (for example 96,n,8,1, a baud
// rate of two digits being an abbreviation: 96 is 9600), or keys,
// "baud=9600 parity=n data=8 stop=1" (the flow-control keys to, xon, odsr,
// octs, dtr, rts and idsr are accepted and left alone). Either may begin with
// a port name such as COM1:. False when the text is not in either form.
bool parseSerialMode(std::string_view text, SerialMode& mode);

// Changes the settings to the mode; false when the system cannot represent it
// (a rate the system does not know, or 1.5 stop bits).
bool applySerialMode(const SerialMode& mode, struct termios& settings);

// The device path for a port name, by the rules above.
std::string serialDevicePath(std::string_view portName);

// Closes the interpreter's port if it is open.
void closeSerialPort();

} // namespace brivel
