// The active area read from section Stampante of Brivel.ini: good keys are taken, bad ones fall
// back.
#include <string>

#include <gtest/gtest.h>

#include "core/ini.h"
#include "graphics/activearea.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

struct IniCase {
    const char* xLow;
    const char* xHigh;
    const char* yLow;
    const char* yHigh;
    const char* pixels;
    ActiveArea expected;
};

// A null key is left out of the file. The drawing is 1000 x 1000: the
// defaults are -500, 500, -500, 500 and 125.
const IniCase cases[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, {-500, 500, -500, 500, 125, false}},
    {"-100", "100", "-50", "50", "300", {-100, 100, -50, 50, 300, true}},
    {" -100 ", "100", "-50", "50", nullptr, {-100, 100, -50, 50, 125, true}},
    // A key that is not an integer takes its default.
    {"abc", "100", "-50", "50", "12x", {-500, 100, -50, 50, 125, true}},
    {"-100", "1.5", "-50", "50", "", {-100, 500, -50, 50, 125, true}},
    {"-100", "99999999999", "-50", "50", "-", {-100, 500, -50, 50, 125, true}},
    // Limits that make no rectangle give the whole drawing.
    {"100", "-100", "-50", "50", "7", {-500, 500, -500, 500, 7, false}},
    {"0", "0", "0", "10", nullptr, {-500, 500, -500, 500, 125, false}},
    {"-600", "100", "600", nullptr, nullptr, {-500, 500, -500, 500, 125, false}},
    // A scale below 1 becomes 1.
    {nullptr, nullptr, nullptr, nullptr, "0", {-500, 500, -500, 500, 1, false}},
    {nullptr, nullptr, nullptr, nullptr, "-40", {-500, 500, -500, 500, 1, false}},
    // The whole drawing, written out, is not a set area.
    {"-500", "500", "-500", "500", "125", {-500, 500, -500, 500, 125, false}},
};

void putKey(const char* key, const char* value) {
    // An empty value reads as missing, which is what a left-out key is.
    settings().setString("Stampante", key, value ? value : "");
}

TEST(ActiveArea, KeysOfBrivelIni) {
    for (const IniCase& c : cases) {
        test::interpreter();
        putKey("XLow", c.xLow);
        putKey("XHigh", c.xHigh);
        putKey("YLow", c.yLow);
        putKey("YHigh", c.yHigh);
        putKey("Pixels", c.pixels);
        loadActiveArea();
        const ActiveArea& a = vm.graphics->activeArea;
        const std::string what = std::string(c.xLow ? c.xLow : "-") + " " +
                                 (c.xHigh ? c.xHigh : "-") + " " + (c.yLow ? c.yLow : "-") + " " +
                                 (c.yHigh ? c.yHigh : "-") + " " + (c.pixels ? c.pixels : "-");
        EXPECT_EQ(a.XLow, c.expected.XLow) << what;
        EXPECT_EQ(a.XHigh, c.expected.XHigh) << what;
        EXPECT_EQ(a.YLow, c.expected.YLow) << what;
        EXPECT_EQ(a.YHigh, c.expected.YHigh) << what;
        EXPECT_EQ(a.Pixels, c.expected.Pixels) << what;
        EXPECT_EQ(a.set, c.expected.set) << what;
    }
    for (const char* key : {"XLow", "XHigh", "YLow", "YHigh", "Pixels"})
        putKey(key, nullptr);
}

TEST(ActiveArea, SettingWritesTheKeysAndRefusesNoArea) {
    test::interpreter();
    EXPECT_TRUE(setActiveArea(-10, 20, -30, 40, 0));
    const ActiveArea& a = vm.graphics->activeArea;
    EXPECT_EQ(a.Pixels, 1);
    EXPECT_TRUE(a.set);
    EXPECT_EQ(settings().getString("Stampante", "XLow", ""), "-10");
    EXPECT_EQ(settings().getString("Stampante", "XHigh", ""), "20");
    EXPECT_EQ(settings().getString("Stampante", "YLow", ""), "-30");
    EXPECT_EQ(settings().getString("Stampante", "YHigh", ""), "40");
    EXPECT_EQ(settings().getString("Stampante", "Pixels", ""), "1");
    const DrawingRect r = activeDrawingRect();
    EXPECT_EQ(r.left, 490);
    EXPECT_EQ(r.top, 460);
    EXPECT_EQ(r.width, 30);
    EXPECT_EQ(r.height, 70);
    // No area: nothing changes.
    EXPECT_FALSE(setActiveArea(50, 50, 0, 10, 9));
    EXPECT_FALSE(setActiveArea(0, 10, 10, 0, 9));
    EXPECT_EQ(a.XLow, -10);
    EXPECT_EQ(a.Pixels, 1);
    EXPECT_EQ(settings().getString("Stampante", "XHigh", ""), "20");
    // The whole drawing is not a set area; printing and saving use all of it.
    EXPECT_TRUE(setActiveArea(-500, 500, -500, 500, 200));
    EXPECT_FALSE(a.set);
    const DrawingRect whole = activeDrawingRect();
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.width, 1000);
    for (const char* key : {"XLow", "XHigh", "YLow", "YHigh", "Pixels"})
        putKey(key, nullptr);
}

} // namespace
} // namespace brivel
