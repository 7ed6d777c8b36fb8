// The serial port primitives against a pseudo-terminal pair: the program opens the terminal
// side as its port, the test plays the device on the other side.
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/ini.h"
#include "devices/serial.h"
#include "devices/state.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::interpreter;
using test::run;

const std::string halted = "Sto fermando...\n";

class SerialPort : public ::testing::Test {
protected:
    // Each test has a fresh interpreter, with no port open.
    void SetUp() override {
        char name[256];
        ASSERT_EQ(openpty(&device_, &terminal_, name, nullptr, nullptr), 0);
        path_ = name;
        // The device side never waits either.
        ::fcntl(device_, F_SETFL, ::fcntl(device_, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        closeSerialPort();
        ::close(terminal_);
        ::close(device_);
    }
    void openPort() {
        ASSERT_EQ(run("apriporta \"" + path_), "");
        ASSERT_EQ(boxes(), "");
        ASSERT_GE(vm.devices->serial.fd, 0);
    }
    std::string boxes() {
        std::string b = interpreter().boxes;
        interpreter().boxes.clear();
        return b;
    }
    // The terminal side's settings, as the program left them.
    struct termios terminalSettings() {
        struct termios t {};
        EXPECT_EQ(tcgetattr(terminal_, &t), 0);
        return t;
    }
    // Waits until at least n bytes have arrived on a descriptor (a bound on
    // waiting for the other side, not a measure of speed).
    static bool waitForBytes(int fd, int n) {
        for (int tries = 0; tries < 500; ++tries) {
            int ready = 0;
            if (::ioctl(fd, FIONREAD, &ready) == 0 && ready >= n) return true;
            struct pollfd p = {fd, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        return false;
    }
    // What the device has received, once n bytes have come.
    std::string deviceReads(int n) {
        if (!waitForBytes(device_, n)) return "(nothing came)";
        std::string bytes(n, '\0');
        ssize_t got = ::read(device_, bytes.data(), n);
        bytes.resize(got > 0 ? (size_t)got : 0);
        return bytes;
    }
    // The device sends bytes; true once the port has them all.
    bool deviceSends(const std::string& bytes) {
        if (::write(device_, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) return false;
        return waitForBytes(vm.devices->serial.fd, (int)bytes.size());
    }

    int device_ = -1, terminal_ = -1;
    std::string path_;
};

TEST_F(SerialPort, OpensRawAndClosesAsFound) {
    struct termios before = terminalSettings();
    ASSERT_TRUE(before.c_lflag & ICANON);
    openPort();
    struct termios t = terminalSettings();
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);
    // The line parameters are those the device had.
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), before.c_cflag & (CSIZE | PARENB | CSTOPB));

    EXPECT_EQ(run("chiudiporta"), "");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(vm.devices->serial.fd, -1);
    t = terminalSettings();
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(t.c_oflag, before.c_oflag);

    // Closed twice, and opened again afterwards.
    EXPECT_EQ(run("chiudiporta"), halted);
    EXPECT_EQ(boxes(), "Errore: Non ho potuto Chiudere porta\n");
    openPort();
}

TEST_F(SerialPort, OpeningTwiceKeepsTheFirstPort) {
    openPort();
    int fd = vm.devices->serial.fd;
    EXPECT_EQ(run("apriporta \"" + path_ + " stampa \"dopo"), halted);
    EXPECT_EQ(boxes(), "Errore: PORTA gi\xE0 aperta\n");
    EXPECT_EQ(vm.devices->serial.fd, fd);
    EXPECT_EQ(run("stampa scrivicarsuporta 33"), "1\n");
    EXPECT_EQ(deviceReads(1), "!");
}

TEST_F(SerialPort, ModeTexts) {
    openPort();
    EXPECT_EQ(run("modoporta \"19,n,8,2"), "");
    EXPECT_EQ(boxes(), "");
    struct termios t = terminalSettings();
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B19200);
    EXPECT_EQ(cfgetispeed(&t), (speed_t)B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    // A pseudo-terminal keeps 8 data bits without parity, whatever it is
    // asked: a mode it does not take is refused and the port left as it was.
    EXPECT_EQ(run("modoporta \"96,e,7,1"), halted);
    EXPECT_EQ(boxes(), "Errore: Non ho potuto impostare la PORTA\n");
    t = terminalSettings();
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B19200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    EXPECT_EQ(run("modoporta [baud=115200 parity=n data=8 stop=1]"), "");
    EXPECT_EQ(boxes(), "");
    t = terminalSettings();
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));

    // A text no form reads, and one the system cannot set, change nothing.
    EXPECT_EQ(run("modoporta \"pippo"), halted);
    EXPECT_EQ(boxes(), "Errore: Non ho potuto creare dcb sulla PORTA\n");
    EXPECT_EQ(run("modoporta \"14400,n,8,1"), halted);
    EXPECT_EQ(boxes(), "Errore: Non ho potuto impostare la PORTA\n");
    EXPECT_EQ(run("modoporta [baud=9600 stop=1.5]"), halted);
    EXPECT_EQ(boxes(), "Errore: Non ho potuto impostare la PORTA\n");
    t = terminalSettings();
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B115200);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
}

TEST_F(SerialPort, BytesBothWays) {
    openPort();
    // Nothing has come: -1 at once.
    EXPECT_EQ(run("stampa leggicardaporta"), "-1\n");
    ASSERT_TRUE(deviceSends(std::string("\0A\xff\n", 4)));
    EXPECT_EQ(run("mostra (lista leggicardaporta leggicardaporta leggicardaporta leggicardaporta "
                  "leggicardaporta)"),
              "[0 65 255 10 -1]\n");
    // The low 8 bits of the number go out, unchanged by any line discipline.
    EXPECT_EQ(run("mostra (lista scrivicarsuporta 72 scrivicarsuporta 10 scrivicarsuporta 511 "
                  "scrivicarsuporta 256)"),
              "[1 1 1 1]\n");
    EXPECT_EQ(deviceReads(4), std::string("H\n\xff\0", 4));
    EXPECT_EQ(run("svuotaporta 0"), "");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(run("scrivicarsuporta -1"), "scrivicarsuporta non vuole -1 come argomento\n");
}

TEST_F(SerialPort, ArraysBothWays) {
    openPort();
    // Written: the low 8 bits of each element, floats truncated; a count
    // larger than the array writes the array.
    EXPECT_EQ(run("assegna \"v (vettore 6 0) aselem 0 :v 1 aselem 1 :v -1 aselem 2 :v 300 "
                  "aselem 3 :v 2.7 aselem 4 :v \"65 aselem 5 :v -129"),
              "");
    EXPECT_EQ(run("stampa scrivivettoresuporta 100 :v"), "1\n");
    EXPECT_EQ(deviceReads(6), std::string("\x01\xff\x2c\x02\x41\x7f", 6));
    EXPECT_EQ(run("stampa scrivivettoresuporta 2 :v"), "1\n");
    EXPECT_EQ(deviceReads(2), std::string("\x01\xff", 2));
    EXPECT_EQ(run("stampa scrivivettoresuporta 0 :v"), "1\n");

    // Read: signed bytes from the array's first element on, at most the
    // count; elements beyond what came are left alone.
    ASSERT_TRUE(deviceSends(std::string("\x05\xc8\x80\x7f", 4)));
    EXPECT_EQ(run("assegna \"w {a b c d e f}"), "");
    EXPECT_EQ(run("stampa leggivettoredaporta 3 :w mostra :w"), "3\n{5 -56 -128 d e f}\n");
    EXPECT_EQ(run("stampa leggivettoredaporta 3 :w mostra :w"), "1\n{127 -56 -128 d e f}\n");
    EXPECT_EQ(run("stampa leggivettoredaporta 3 :w"), "0\n");
    EXPECT_EQ(boxes(), "");
}

TEST_F(SerialPort, ArrayTransfersStopAt256Bytes) {
    openPort();
    std::string sent;
    for (int i = 0; i < 300; ++i)
        sent.push_back((char)i);
    ASSERT_TRUE(deviceSends(sent));
    EXPECT_EQ(run("assegna \"w vettore 300 stampa leggivettoredaporta 1000 :w"), "256\n");
    EXPECT_EQ(run("mostra (lista elemento 1 :w elemento 128 :w elemento 129 :w elemento 256 :w "
                  "elemento 257 :w)"),
              "[0 127 -128 -1 []]\n");
    EXPECT_EQ(run("stampa leggivettoredaporta 1000 :w"), "44\n");
    // Written back from the array: the same bytes come out (a round trip).
    EXPECT_EQ(run("stampa scrivivettoresuporta 44 :w"), "1\n");
    EXPECT_EQ(deviceReads(44), sent.substr(256));
    // Writing, too, stops at 256.
    EXPECT_EQ(run("assegna \"z vettore 300 ripeti 300 [aselem iterazioni :z 7] "
                  "stampa scrivivettoresuporta 1000 :z"),
              "1\n");
    EXPECT_EQ(deviceReads(256), std::string(256, '\x07'));
    EXPECT_EQ(run("stampa scrivicarsuporta 90"), "1\n");
    EXPECT_EQ(deviceReads(1), "Z");
}

// Far more than the device's buffers hold: the writes wait while the device
// is slow to read, and every byte arrives, in order.
TEST_F(SerialPort, WritesWaitForASlowDevice) {
    openPort();
    const int total = 1200 * 256;
    std::string received;
    std::thread device([&] {
        char chunk[4096];
        for (int idle = 0; (int)received.size() < total && idle < 500;) {
            struct pollfd p = {device_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) {
                ++idle;
                continue;
            }
            ssize_t got = ::read(device_, chunk, sizeof chunk);
            if (got > 0) {
                received.append(chunk, (size_t)got);
                idle = 0;
            }
            // A slow reader: the writer fills the buffers meanwhile.
            ::usleep(1000);
        }
    });
    EXPECT_EQ(run("assegna \"z vettore 256 ripeti 256 [aselem iterazioni :z iterazioni - 1] "
                  "assegna \"ok 1 ripeti 1200 [assegna \"ok :ok * scrivivettoresuporta 256 :z] "
                  "stampa :ok"),
              "1\n");
    device.join();
    ASSERT_EQ((int)received.size(), total);
    for (int i = 0; i < total; ++i)
        if ((unsigned char)received[i] != i % 256) FAIL() << "byte " << i << " is wrong";
}

TEST_F(SerialPort, ArrayInputsThatAreNotArrays) {
    openPort();
    EXPECT_EQ(run("stampa leggivettoredaporta 3 [1 2 3]"), "0\n");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(run("stampa scrivivettoresuporta 3 [1 2 3]"), halted);
    EXPECT_EQ(boxes(), "Errore: Il primo argomento deve essere un vettore\n");
    EXPECT_EQ(run("stampa scrivivettoresuporta 3 []"),
              "scrivivettoresuporta non vuole [] come argomento\n");
    EXPECT_EQ(run("stampa leggivettoredaporta 3 \"||"),
              "leggivettoredaporta non vuole  come argomento\n");
    // An element that is no number is refused, and nothing is written.
    EXPECT_EQ(run("assegna \"v {1 pippo 3} stampa scrivivettoresuporta 3 :v"),
              "scrivivettoresuporta non vuole pippo come argomento\n");
    EXPECT_EQ(run("assegna \"v vettore 2 stampa scrivivettoresuporta 2 :v"),
              "scrivivettoresuporta non vuole [] come argomento\n");
    // The error action may give a replacement for it.
    EXPECT_EQ(run("as \"suerrore [\"66] assegna \"v {49 pippo 51} "
                  "stampa scrivivettoresuporta 3 :v as \"suerrore []"),
              "1\n");
    EXPECT_EQ(deviceReads(3), "1B3");
    EXPECT_EQ(run("mostra :v"), "{49 pippo 51}\n");
    // The next byte written is the first the device sees.
    EXPECT_EQ(run("stampa scrivicarsuporta 90"), "1\n");
    EXPECT_EQ(deviceReads(1), "Z");
}

TEST_F(SerialPort, ANamedPortAndMissingDevices) {
    EXPECT_EQ(serialDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(serialDevicePath("com12:"), "/dev/ttyS11");
    EXPECT_EQ(serialDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(serialDevicePath("COM"), "COM");
    EXPECT_EQ(serialDevicePath("COM0"), "COM0");
    settings().setString("LOGO", "COM7", path_);
    EXPECT_EQ(serialDevicePath("Com7"), path_);
    EXPECT_EQ(run("apriporta \"com7"), "");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(vm.devices->serial.device, path_);
    EXPECT_EQ(run("chiudiporta"), "");
    settings().setString("LOGO", "COM7", "");

    EXPECT_EQ(run("apriporta \"/nonexistent/tty"), halted);
    EXPECT_EQ(boxes(), "Errore: Non ho potuto aprire la PORTA\n");
    EXPECT_EQ(vm.devices->serial.fd, -1);
    // A file that is no terminal is no port.
    char file[] = "/tmp/brivel-serial-XXXXXX";
    int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(run(std::string("apriporta \"") + file), halted);
    EXPECT_EQ(boxes(), "Errore: Non ho potuto aprire la PORTA\n");
    EXPECT_EQ(vm.devices->serial.fd, -1);
    ::unlink(file);
}

TEST_F(SerialPort, EveryTransferNeedsAnOpenPort) {
    for (const char* line : {"svuotaporta 0", "modoporta \"96,n,8,1", "stampa scrivicarsuporta 1",
                             "stampa leggicardaporta", "stampa scrivivettoresuporta 1 {1}",
                             "stampa leggivettoredaporta 1 {1}"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(line), halted);
        EXPECT_EQ(boxes(), "Errore: PORTA non aperta\n");
    }
}

} // namespace
} // namespace brivel
