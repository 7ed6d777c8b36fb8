// The event loop's services as the devices use them, on the loop module.
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "core/eventloop.h"

namespace brivel {
namespace {

// Creates the application once for the whole process and never deletes it. argc and argv are
// static because Qt keeps using them for as long as the application lives.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // Qt reads the platform name while the application is constructed, so it is set first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "eventloop_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Serves the loop until the condition holds; false when a generous limit
// passed first (a fault, never a matter of speed).
bool serveUntil(const std::function<bool()>& done) {
    // The condition is tested before the clock, so one that came true during the last turn still
    // counts. If it holds on entry, no events are served at all.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Owns both ends of a pipe, fds[0] for reading and fds[1] for writing, and closes them at the end
// of the test. Both are non-blocking, which take() relies on.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void put() { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
    // Reads until the pipe is empty, when the non-blocking read returns -1 and ends the loop; a
    // blocking end would hang here.
    void take() {
        char c;
        while (::read(fds[0], &c, 1) == 1) {
        }
    }
};

class EventLoopTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests use loop_ without
    // checking it. The fixture does not own the loop.
    void SetUp() override {
        ensureApplication();
        loop_ = eventLoop();
        ASSERT_NE(loop_, nullptr);
    }
    EventLoop* loop_ = nullptr;
};

TEST_F(EventLoopTest, TheModuleAnswersOnceTheApplicationExists) {
    EXPECT_EQ(eventLoopModule(), loop_);
    EXPECT_TRUE(loop_->hasApplication());
}

TEST_F(EventLoopTest, ARepeatingTimerFiresUntilStopped) {
    int fired = 0;
    auto timer = loop_->newTimer([&] { ++fired; });
    EXPECT_FALSE(timer->isActive());
    timer->start(1);
    EXPECT_TRUE(timer->isActive());
    // At least 3, not exactly 3: a 1 ms timer may fire more than once before the condition is
    // looked at again.
    ASSERT_TRUE(serveUntil([&] { return fired >= 3; }));
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    int atStop = fired;
    // A single-shot timer later than the stopped one's period shows that the
    // stopped one no longer fires.
    bool later = false;
    auto mark = loop_->newTimer([&] { later = true; }, true);
    mark->start(20);
    ASSERT_TRUE(serveUntil([&] { return later; }));
    EXPECT_EQ(fired, atStop);
}

TEST_F(EventLoopTest, ASingleShotTimerFiresOnceAndCanBeStartedAgain) {
    int fired = 0;
    auto timer = loop_->newTimer([&] { ++fired; }, true, true);
    timer->start(1);
    ASSERT_TRUE(serveUntil([&] { return fired == 1; }));
    // The timer turns inactive by itself after firing, with no stop(), and the same object can be
    // started again.
    EXPECT_FALSE(timer->isActive());
    timer->start(1);
    ASSERT_TRUE(serveUntil([&] { return fired == 2; }));
}

TEST_F(EventLoopTest, ADeletedTimerNeverFires) {
    bool fired = false, later = false;
    auto timer = loop_->newTimer([&] { fired = true; }, true);
    timer->start(1);
    // The timer is destroyed after its start but before the loop is served, so its call is still
    // due; mark at 20 outlasts the 1 it was waiting for.
    timer.reset();
    auto mark = loop_->newTimer([&] { later = true; }, true);
    mark->start(20);
    ASSERT_TRUE(serveUntil([&] { return later; }));
    EXPECT_FALSE(fired);
}

TEST_F(EventLoopTest, AWatchCallsOnlyWhileEnabled) {
    Pipe pipe;
    int calls = 0;
    auto watch = loop_->newWatch(pipe.fds[0], false, [&] {
        ++calls;
        // Emptying the pipe keeps the watch from being called again for the same byte, which could
        // push calls past the awaited 1.
        pipe.take();
    });
    EXPECT_TRUE(watch->isEnabled());
    watch->setEnabled(false);
    EXPECT_FALSE(watch->isEnabled());
    // The byte arrives while the watch is off and stays in the pipe, so enabling the watch later
    // must report it without a second put().
    pipe.put();
    bool later = false;
    auto mark = loop_->newTimer([&] { later = true; }, true);
    mark->start(20);
    ASSERT_TRUE(serveUntil([&] { return later; }));
    EXPECT_EQ(calls, 0);
    watch->setEnabled(true);
    ASSERT_TRUE(serveUntil([&] { return calls == 1; }));
}

TEST_F(EventLoopTest, AWriteWatchCallsWhileThereIsRoom) {
    Pipe pipe;
    bool called = false;
    // An empty pipe has room at once, so nothing has to be written or read first.
    auto watch = loop_->newWatch(pipe.fds[1], true, [&] { called = true; });
    ASSERT_TRUE(serveUntil([&] { return called; }));
}

TEST_F(EventLoopTest, AWatchDroppedFromItsOwnCallGoesSafely) {
    Pipe pipe;
    int calls = 0;
    // Declared before it is assigned so that the callback can capture it by reference and give it
    // away.
    std::unique_ptr<LoopWatch> watch;
    watch = loop_->newWatch(pipe.fds[0], false, [&] {
        ++calls;
        // Destroying the watch here would destroy the callback while it runs; dropLater takes
        // ownership instead, which leaves watch null.
        loop_->dropLater(std::move(watch));
    });
    pipe.put();
    ASSERT_TRUE(serveUntil([&] { return calls == 1; }));
    EXPECT_EQ(watch, nullptr);
    // The byte is still there, and nothing watches it any more.
    bool later = false;
    auto mark = loop_->newTimer([&] { later = true; }, true);
    mark->start(20);
    ASSERT_TRUE(serveUntil([&] { return later; }));
    EXPECT_EQ(calls, 1);
}

TEST_F(EventLoopTest, APostedCallRunsAtALaterTurn) {
    int runs = 0;
    loop_->post([&] { ++runs; });
    // Still 0, because post() must not run the call before it returns, even with no delay given.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(serveUntil([&] { return runs == 1; }));
    loop_->post([&] { ++runs; }, 5);
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(serveUntil([&] { return runs == 2; }));
}

} // namespace
} // namespace brivel
