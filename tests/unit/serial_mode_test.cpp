// Serial mode texts: both forms read into the four line parameters, and their mapping to termios.
#include <gtest/gtest.h>

#include "devices/serial.h"

namespace brivel {
namespace {

// Checks how serial mode texts become line parameters and then termios settings. A table of texts
// drives parseSerialMode on its own, covering accepted forms, omitted fields and refusals. The
// later tests feed parsed modes to applySerialMode, starting from a known raw setting, and look at
// the resulting speeds and control flags. They also check that a mode can parse well and still be
// refused when applied, with the compared settings unchanged.
struct ModeCase {
    const char* text;
    bool ok;
    // Full rate after any abbreviation is expanded: "19" and "19200" would both stand here as
    // 19200.
    long baud;
    int data;
    // Upper case whatever the text used, so "e" is expected as 'E'; 0 when the text gives no
    // parity.
    char parity;
    // Tenths keep one and a half stop bits an integer: "1.5" becomes 15 and "2" becomes 20. 0
    // means not given.
    int stopTenths;
};

const ModeCase modeCases[] = {
    // The short form, with the two-digit abbreviations.
    {"96,n,8,1", true, 9600, 8, 'N', 10},
    {"19,e,7,2", true, 19200, 7, 'E', 20},
    {"11", true, 110, 0, 0, 0},
    {"12,o", true, 1200, 0, 'O', 0},
    {"9600,N,8,1", true, 9600, 8, 'N', 10},
    {"115200,m,5,1.5", true, 115200, 5, 'M', 15},
    {" 2400 , s , 6 , 2 , p ", true, 2400, 6, 'S', 20},
    {"96,,8", true, 9600, 8, 0, 0},
    {"COM1: 96,n,8,1", true, 9600, 8, 'N', 10},
    {"com3 48,n,8,1", true, 4800, 8, 'N', 10},
    // Keys, in any order and case; flow-control keys are accepted.
    {"baud=9600 parity=N data=8 stop=1", true, 9600, 8, 'N', 10},
    {"stop=2 DATA=7 Parity=e baud=96", true, 9600, 7, 'E', 20},
    {"baud=300", true, 300, 0, 0, 0},
    {"baud=1200 xon=on dtr=hs rts=tg to=off", true, 1200, 0, 0, 0},
    {"COM2: baud=57600 data=8", true, 57600, 8, 0, 0},
    // Refused texts.
    {"", false, 0, 0, 0, 0},
    {"   ", false, 0, 0, 0, 0},
    {"pippo", false, 0, 0, 0, 0},
    {"96,x,8,1", false, 0, 0, 0, 0},
    {"96,n,9,1", false, 0, 0, 0, 0},
    {"96,n,4,1", false, 0, 0, 0, 0},
    {"96,n,8,3", false, 0, 0, 0, 0},
    {"96,n,8,1,z", false, 0, 0, 0, 0},
    {"96,n,8,1,p,9", false, 0, 0, 0, 0},
    {",n,8,1", false, 0, 0, 0, 0},
    {"0,n,8,1", false, 0, 0, 0, 0},
    {"-96,n,8,1", false, 0, 0, 0, 0},
    {"96.5", false, 0, 0, 0, 0},
    {"baud=", false, 0, 0, 0, 0},
    {"baud=fast", false, 0, 0, 0, 0},
    {"baud=9600 colour=blue", false, 0, 0, 0, 0},
    {"baud=9600 96", false, 0, 0, 0, 0},
    {"baud=9600 xon=maybe", false, 0, 0, 0, 0},
    {"baud=9600 rts=tg2", false, 0, 0, 0, 0},
    {"1234567890", false, 0, 0, 0, 0},
};

TEST(SerialMode, TextsReadIntoTheFourFields) {
    for (const ModeCase& c : modeCases) {
        SCOPED_TRACE(c.text);
        // A new object for each row, so a field read from one text cannot satisfy the next row's
        // check.
        SerialMode mode;
        mode.baud = 77; // left alone when the text is refused
        bool ok = parseSerialMode(c.text, mode);
        // A mismatch ends the whole test here, so the rows after it are not tried.
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(mode.baud, 77);
            continue;
        }
        EXPECT_EQ(mode.baud, c.baud);
        EXPECT_EQ(mode.dataBits, c.data);
        EXPECT_EQ(mode.parity, c.parity);
        EXPECT_EQ(mode.stopBitsTenths, c.stopTenths);
    }
}

// A raw 9600 baud, 8N1 terminal setting to start from.
struct termios startingSettings() {
    // Zeroed first because cfmakeraw adjusts existing flags instead of filling in the whole
    // structure.
    struct termios t {};
    cfmakeraw(&t);
    // CSIZE is a mask over several bits, so the old size must be cleared before CS8 is set.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | CS8 | CREAD | CLOCAL;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

TEST(SerialMode, AppliedToTerminalSettings) {
    struct termios t = startingSettings();
    SerialMode mode;
    ASSERT_TRUE(parseSerialMode("19,o,7,2", mode));
    ASSERT_TRUE(applySerialMode(mode, t));
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B19200);
    EXPECT_EQ(cfgetispeed(&t), (speed_t)B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS7);
    // Odd parity takes both flags: PARENB turns parity on and PARODD picks odd over even.
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), (tcflag_t)(PARENB | PARODD));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CREAD); // what the text does not name is kept

    // Fields not given keep what the settings had.
    ASSERT_TRUE(parseSerialMode("baud=4800", mode));
    // t still carries 7 data bits and two stop bits from "19,o,7,2"; only the speed is named this
    // time.
    ASSERT_TRUE(applySerialMode(mode, t));
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B4800);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS7);
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    ASSERT_TRUE(parseSerialMode("96,n,8,1", mode));
    ASSERT_TRUE(applySerialMode(mode, t));
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    // Explicit "n" and "1" must clear flags set earlier, unlike omitted fields, which leave them
    // alone.
    EXPECT_FALSE(t.c_cflag & (PARENB | PARODD | CSTOPB));
#ifdef CMSPAR
    ASSERT_TRUE(parseSerialMode("96,s,8,1", mode));
    ASSERT_TRUE(applySerialMode(mode, t));
    // With CMSPAR set the parity bit is constant: PARODD clear gives space, PARODD set gives mark.
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), (tcflag_t)(PARENB | CMSPAR));
    ASSERT_TRUE(parseSerialMode("96,m,8,1", mode));
    ASSERT_TRUE(applySerialMode(mode, t));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), (tcflag_t)(PARENB | PARODD | CMSPAR));
    // Follows mark parity on purpose: even parity must now clear both PARODD and CMSPAR, leaving
    // PARENB alone.
    ASSERT_TRUE(parseSerialMode("96,e,8,1", mode));
    ASSERT_TRUE(applySerialMode(mode, t));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), (tcflag_t)PARENB);
#endif
}

TEST(SerialMode, WhatTheSystemCannotSetIsRefusedAndChangesNothing) {
    // Each text parses, so the refusal comes from applySerialMode. For the last one, CSTOPB can
    // only choose between one and two stop bits.
    for (const char* text : {"14400,n,8,1", "baud=12345", "96,n,8,1.5"}) {
        SCOPED_TRACE(text);
        struct termios t = startingSettings();
        struct termios before = t;
        SerialMode mode;
        ASSERT_TRUE(parseSerialMode(text, mode));
        EXPECT_FALSE(applySerialMode(mode, t));
        EXPECT_EQ(t.c_cflag, before.c_cflag);
        EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));
    }
}

} // namespace
} // namespace brivel
