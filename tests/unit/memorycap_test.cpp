// What the memory cap counts beyond the cells: the drawing, the picture
// slots, the pictures read from files, the open streams and printed text.
// Each case makes the cap tight, runs into it, checks the refusal and that
// the program goes on, then gives everything back and checks that the
// account is where it was (no drift over many rounds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "graphics/picturecodecs.h"
#include "graphics/raster.h"
#include "graphics/surface.h"
#include "interp_fixture.h"
#include "io/state.h"
#include "io/streams.h"

namespace brivel {
namespace {

using test::interpreter;
using test::run;

constexpr int64_t MB = int64_t(1) << 20;

// Sets a cap of `room` bytes above what is in use now, and puts the old cap
// back when the test ends.
class MemoryCapTest : public ::testing::Test {
protected:
    void SetUp() override {
        interpreter();
        oldCap_ = memoryCap();
    }
    void TearDown() override { initMemory(8192, oldCap_); }
    void capAbove(int64_t room) { initMemory(8192, memoryUsed() + room); }
    void uncapped() { initMemory(8192, oldCap_); }

private:
    int64_t oldCap_ = 0;
};

// The first rounds may intern words and grow the cell blocks, which are
// never given back, up to what a round needs at its peak; after them every
// round ends where the one before it did.
void expectNoDrift(int round, int64_t before, int64_t& settled) {
    EXPECT_NEAR(double(memoryUsed()), double(before), 64 * 1024) << "round " << round;
    if (round < 5) settled = memoryUsed();
    else EXPECT_EQ(memoryUsed(), settled) << "round " << round;
}

TEST_F(MemoryCapTest, RastersChargeTheirPixelsAndGiveThemBack) {
    const int64_t before = memoryUsed();
    {
        Raster a(1000, 500);
        EXPECT_EQ(memoryUsed(), before + 1000 * 500 * 4);
        Raster b = a; // a copy holds pixels of its own
        EXPECT_EQ(memoryUsed(), before + 2 * 1000 * 500 * 4);
        Raster c = std::move(b); // a move takes them over
        EXPECT_EQ(memoryUsed(), before + 2 * 1000 * 500 * 4);
        a = Raster(10, 10);
        EXPECT_EQ(memoryUsed(), before + 1000 * 500 * 4 + 10 * 10 * 4);
    }
    EXPECT_EQ(memoryUsed(), before);
}

TEST_F(MemoryCapTest, TheDrawingCountsAndATooLargeOneIsReduced) {
    const int64_t surface = int64_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4;
    const int64_t without = memoryUsed() - surface;
    ASSERT_GT(surface, 0);
    // The drawing may take half of what is free: 65 MB free holds 4096 x 2048
    // (32 MB) but not 8192 x 4096.
    initMemory(8192, without + 65 * MB);
    for (int round = 0; round < 20; ++round) {
        interpreter().boxes.clear();
        vm.session.DrawingWidth = 8192;
        vm.session.DrawingHeight = 4096;
        initGraphics();
        EXPECT_EQ(vm.session.DrawingWidth, 4096);
        EXPECT_EQ(vm.session.DrawingHeight, 2048);
        EXPECT_EQ(vm.graphics->SurfaceBitmap->width(), 4096);
        EXPECT_NEAR(double(memoryUsed()), double(without + 4096 * 2048 * 4), 64 * 1024);
        EXPECT_NE(interpreter().boxes.find("fuori spazio: il disegno"), std::string::npos)
            << interpreter().boxes;
    }
    EXPECT_EQ(run("stampa macchina"), "1 40 4096 2048 0\n");
    // A size that fits is kept, and is told nothing.
    interpreter().boxes.clear();
    vm.session.DrawingWidth = 2000;
    vm.session.DrawingHeight = 1000;
    initGraphics();
    EXPECT_EQ(vm.session.DrawingWidth, 2000);
    // Beside the drawing, only a block of cells may have come.
    EXPECT_NEAR(double(memoryUsed()), double(without + 2000 * 1000 * 4), 64 * 1024);
    EXPECT_EQ(interpreter().boxes, "");
}

TEST_F(MemoryCapTest, PictureSlotsStopAtTheCapAndGiveTheirMemoryBack) {
    run("astarta 0 ps definisci \"colma [[i] [asindicedis :i copiadis 1000 1000 colma :i + 1]]");
    run("definisci \"svuota [[i] [se :i = 0 [stop]] [asindicedis :i copiadis 0 0] [svuota :i - "
        "1]]");
    const int64_t before = memoryUsed();
    capAbove(20 * MB); // room for four 1000 x 1000 pictures (4 MB each), not six
    int filledFirst = -1;
    int64_t settled = 0;
    for (int round = 0; round < 30; ++round) {
        interpreter().boxes.clear();
        run("colma 1");
        EXPECT_NE(interpreter().boxes.find("Taglia fallito, forse la memoria"), std::string::npos)
            << interpreter().boxes;
        const int filled = std::atoi(run("stampa indicedis").c_str()) - 1;
        EXPECT_GE(filled, 4);
        EXPECT_LT(filled, 6);
        if (filledFirst < 0) filledFirst = filled;
        EXPECT_EQ(filled, filledFirst) << "round " << round;
        EXPECT_LE(memoryUsed(), memoryCap());
        // The slot that was refused is empty, the others hold their
        // pictures; the program goes on.
        EXPECT_EQ(run("stampa dimdis"), "0 0\n");
        EXPECT_EQ(run("asindicedis 1 stampa dimdis"), "1000 1000\n");
        // Emptied, they give everything back.
        run("svuota " + std::to_string(filled));
        expectNoDrift(round, before, settled);
    }
}

TEST_F(MemoryCapTest, ARefusedStretchKeepsThePictureAndARefusedCutEmptiesTheSlot) {
    run("astarta 0 ps asindicedis 3 copiadis 100 50");
    const int64_t before = memoryUsed();
    capAbove(8 * MB);
    interpreter().boxes.clear();
    run("adattadis 2000 2000"); // 16 MB
    EXPECT_NE(interpreter().boxes.find("Adatta fallito"), std::string::npos);
    EXPECT_EQ(run("stampa dimdis"), "100 50\n");
    run("adattadis 200 100");
    EXPECT_EQ(run("stampa dimdis"), "200 100\n");
    // A cut gives up the slot's picture first, and the slot stays empty
    // when the new one cannot be had.
    interpreter().boxes.clear();
    run("copiadis 2000 2000");
    EXPECT_NE(interpreter().boxes.find("Taglia fallito"), std::string::npos);
    EXPECT_EQ(run("stampa dimdis"), "0 0\n");
    EXPECT_NEAR(double(memoryUsed()), double(before - 100 * 50 * 4), 64 * 1024);
}

TEST_F(MemoryCapTest, PicturesReadFromFilesAreRefusedBeyondTheCapAndLeaveNothing) {
    char pattern[] = "/tmp/brivel-memcap-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // A BMP and a GIF of the active area, 1000 x 1000 (4 MB of pixels each).
    run("astarta 0 ps pennagiu avanti 200");
    run("salvadis \"" + dir + "/a.bmp");
    run("salvagif \"" + dir + "/a.gif");
    ASSERT_EQ(interpreter().boxes, "");
    ASSERT_EQ(
        run("stampa caricadisdim \"" + dir + "/a.bmp stampa grandezzagif \"" + dir + "/a.gif"),
        "1000 1000\n1000 1000\n");
    const int64_t before = memoryUsed();
    capAbove(2 * MB);
    for (const char* line : {"caricadis \"", "caricagif \""}) {
        const std::string file = std::string(line) + dir + (line[6] == 'd' ? "/a.bmp" : "/a.gif");
        interpreter().boxes.clear();
        run(file);
        EXPECT_NE(interpreter().boxes, "") << file;
        EXPECT_EQ(run("stampa 1 + 1"), "2\n");
        EXPECT_EQ(memoryUsed(), before);
    }
    // With room enough, the same pictures load many times over and keep
    // nothing once placed.
    capAbove(6 * MB);
    for (int i = 0; i < 20; ++i) {
        interpreter().boxes.clear();
        run("caricadis \"" + dir + "/a.bmp caricagif \"" + dir + "/a.gif");
        EXPECT_EQ(interpreter().boxes, "");
        EXPECT_EQ(memoryUsed(), before);
    }
    uncapped();
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST_F(MemoryCapTest, OpenStreamsStopAtTheCapAndGiveTheirMemoryBack) {
    char pattern[] = "/tmp/brivel-memcap-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    run("definisci \"apri [[n] [apriscrittura parola \"" + dir + "/f :n apri :n + 1]]");
    // Closes f1, f2, ... until one is not open: it needs no list of the
    // open files, which a full memory could not make.
    run("definisci \"chiudida [[n] [chiudi parola \"" + dir + "/f :n chiudida :n + 1]]");
    const int64_t before = memoryUsed();
    capAbove(200 * FileStream::HeldBytes);
    int openedFirst = -1;
    int64_t settled = 0;
    for (int round = 0; round < 30; ++round) {
        std::string out = run("apri 1");
        EXPECT_EQ(out.substr(0, 12), "fuori spazio") << out;
        const int opened = int(vm.io->openFiles.size());
        EXPECT_GE(opened, 150);
        EXPECT_LE(opened, 200);
        if (openedFirst < 0) openedFirst = opened;
        EXPECT_EQ(opened, openedFirst) << "round " << round;
        run("chiudida 1");
        EXPECT_EQ(vm.io->openFiles.size(), 0u);
        EXPECT_EQ(run("stampa arcaperti"), "\n");
        expectNoDrift(round, before, settled);
    }
    // The dribble is a stream too: refused while the files fill memory, had
    // once they are closed.
    run("apri 1");
    std::string out = run("registra \"" + dir + "/d");
    EXPECT_EQ(out.substr(0, 12), "fuori spazio") << out;
    EXPECT_EQ(vm.io->dribbleFile, nullptr);
    run("chiudida 1");
    EXPECT_EQ(run("registra \"" + dir + "/d nodirigi stampa \"dopo"), "dopo\n");
    uncapped();
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST_F(MemoryCapTest, PrintedTextStopsAtTheCap) {
    // aiuto gathers the printed form of its topic before cutting it: the
    // text of a long list counts while it is gathered.
    run("as \"l [] ripeti 300000 [as \"l inpri \"abcdefgh :l]");
    const int64_t before = memoryUsed();
    capAbove(1 * MB);
    for (int round = 0; round < 5; ++round) {
        std::string out = run("aiuto :l");
        EXPECT_EQ(out.substr(0, 12), "fuori spazio") << out.substr(0, 200);
        EXPECT_EQ(memoryUsed(), before);
        EXPECT_EQ(run("stampa 1 + 1"), "2\n");
    }
    uncapped();
    EXPECT_EQ(run("aiuto :l").substr(0, 29), "Nessuna pagina dell'aiuto per");
}

} // namespace
} // namespace brivel
