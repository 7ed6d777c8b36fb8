// The event queue: arrival order, what each kind sets and switches off, moves folded into one,
// records held back while an error is on its way out, the halt that empties the queue, and the
// keyboard's auto-repeat.
#include <string>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "devices/events.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::run;

// Counts the pumps that running code asks for, and has a scrolled view.
class PumpCounter : public test::TestFrontEnd {
public:
    void pumpMessages() override { ++pumps; }
    void viewScrollPosition(int& x, int& y) override {
        x = scrollX;
        y = scrollY;
    }
    int pumps = 0;
    int scrollX = 0, scrollY = 0;
};

EventRecord record(EventKind kind, const std::string& text, int32_t d1 = 0, int32_t d2 = 0) {
    EventRecord r;
    r.kind = kind;
    r.text = text;
    r.data1 = d1;
    r.data2 = d2;
    return r;
}

// Runs the queue with console output collected.
std::string runQueue() {
    test::TestFrontEnd& fe = test::interpreter();
    fe.output.clear();
    runQueuedEvents();
    return fe.output;
}

TEST(EventQueue, RecordsRunInArrivalOrderWhateverTheirKind) {
    test::interpreter();
    discardQueuedEvents();
    enqueueEvent(record(EventKind::Quiet, "stampa 1"));
    enqueueEvent(record(EventKind::Plain, "stampa 2"));
    enqueueEvent(record(EventKind::Mouse, "stampa posizionemouse", 500, 500));
    enqueueEvent(record(EventKind::Key, "stampa tasto", 65));
    enqueueEvent(record(EventKind::Plain, ""));
    enqueueEvent(record(EventKind::Plain, "stampa 3"));
    EXPECT_EQ(queuedEventCount(), 6u);
    EXPECT_EQ(runQueue(), "1\n2\n0 0\n65\n3\n");
    EXPECT_EQ(queuedEventCount(), 0u);
}

TEST(EventQueue, AnErrorInOneRecordEndsOnlyThatRecord) {
    test::interpreter();
    enqueueEvent(record(EventKind::Plain, "stampa 1 / 0 stampa \"mai"));
    enqueueEvent(record(EventKind::Plain, "stampa \"dopo"));
    std::string out = runQueue();
    EXPECT_EQ(out.find("mai"), std::string::npos) << out;
    EXPECT_NE(out.find("dopo\n"), std::string::npos) << out;
    EXPECT_EQ(vm.machine.StopState, Running);
}

TEST(EventQueue, KindsOtherThanPlainRunWithEventsOff) {
    test::TestFrontEnd& base = test::interpreter();
    PumpCounter counter;
    vm.frontEnd = &counter;
    vm.session.EventsEnabled = true;
    const EventKind kinds[] = {EventKind::Mouse,          EventKind::Key,
                               EventKind::Quiet,          EventKind::AcceptMessage,
                               EventKind::ConnectMessage, EventKind::Plain};
    for (EventKind kind : kinds) {
        counter.pumps = 0;
        enqueueEvent(record(kind, "aspetta 2"));
        runQueuedEvents();
        EXPECT_EQ(counter.pumps > 0, kind == EventKind::Plain) << int(kind);
        EXPECT_TRUE(vm.session.EventsEnabled);
    }
    // With events off before, they stay off after.
    vm.session.EventsEnabled = false;
    enqueueEvent(record(EventKind::Quiet, "stampa 1"));
    runQueuedEvents();
    EXPECT_FALSE(vm.session.EventsEnabled);
    vm.session.EventsEnabled = true;
    vm.frontEnd = &base;
}

TEST(EventQueue, MessagesAreDeliveredBeforeTheirText) {
    test::TestFrontEnd& fe = test::interpreter();
    std::string delivered;
    deliverMessage = [&](EventKind kind, const std::string& m) {
        delivered += std::to_string(int(kind)) + ":" + m + ";";
        fe.writeConsole("consegnato\n");
    };
    enqueueEvent([] {
        EventRecord r = record(EventKind::AcceptMessage, "stampa \"letto");
        r.message = "[ciao]";
        return r;
    }());
    enqueueEvent([] {
        EventRecord r = record(EventKind::ConnectMessage, "stampa \"letto2");
        r.message = "x";
        return r;
    }());
    EXPECT_EQ(runQueue(), "consegnato\nletto\nconsegnato\nletto2\n");
    EXPECT_EQ(delivered, "5:[ciao];6:x;");
    deliverMessage = nullptr;
}

// A flood of moves while the queue waits keeps one record per run of moves;
// clicks between them are kept, in order.
TEST(EventQueue, WaitingMovesAreFoldedIntoTheLatest) {
    test::interpreter();
    discardQueuedEvents();
    run("attivamouse [stampa \"giu] [stampa \"su] [] [] [stampa posizionemouse]");
    // Records wait while an error is being thrown.
    vm.machine.StopState = Throwing;
    for (int i = 0; i < 100000; ++i)
        mouseEvent(MouseAction::Move, 500 + i % 7, 500);
    mouseEvent(MouseAction::LeftDown, 500, 500);
    for (int i = 0; i < 1000; ++i)
        mouseEvent(MouseAction::Move, 510, 490 - i % 3);
    mouseEvent(MouseAction::LeftUp, 510, 490);
    EXPECT_EQ(queuedEventCount(), 4u);
    vm.machine.StopState = Running;
    EXPECT_EQ(runQueue(), "4 0\ngiu\n10 10\nsu\n");
    run("disattivamouse");
    mouseEvent(MouseAction::LeftDown, 1, 1);
    EXPECT_EQ(queuedEventCount(), 0u);
}

TEST(EventQueue, MousePositionFollowsScrollAndZoom) {
    test::TestFrontEnd& base = test::interpreter();
    PumpCounter scrolled;
    scrolled.scrollX = 300;
    scrolled.scrollY = 100;
    run("attivamouse [stampa posizionemouse] [] [] [] []");
    vm.frontEnd = &scrolled;
    mouseEvent(MouseAction::LeftDown, 200, 400);
    EXPECT_EQ(scrolled.output, "0 0\n");
    scrolled.output.clear();
    vm.session.ZoomFactor = 4;
    mouseEvent(MouseAction::LeftDown, 1, 3);
    vm.session.ZoomFactor = 1;
    // (300 + 1) / 4 - 500 = -424.75, -((100 + 3) / 4 - 500) = 474.25.
    EXPECT_EQ(scrolled.output, "-424 474\n");
    vm.frontEnd = &base;
    run("disattivamouse");
}

TEST(EventQueue, AHaltEmptiesTheQueue) {
    test::interpreter();
    enqueueEvent(record(EventKind::Plain, "stampa 1"));
    enqueueEvent(record(EventKind::Plain, "stampa 2"));
    vm.session.HaltPending = true;
    std::string out = run("ripeti 10 [stampa \"x]");
    EXPECT_EQ(queuedEventCount(), 0u);
    EXPECT_EQ(runQueue(), "");
    EXPECT_EQ(out.find("\n1\n"), std::string::npos);
}

// A control's handler runs the queue at once, in arrival order: a record
// that was waiting runs before the scroll bar's own, inside the record that
// moved the bar.
TEST(EventQueue, AHandlerRunsTheWholeQueueAtOnce) {
    test::interpreter();
    run("finestracrea \"x \"w \"t 0 0 10 10 [barrascorrimentocrea \"w \"s 0 0 10 100 [stampa "
        "barrascorrimentovalore \"s]]");
    enqueueEvent(record(EventKind::Plain, "stampa \"primo barrascorrimentoassegna \"s 0 10 5 "
                                          "stampa \"ancora"));
    enqueueEvent(record(EventKind::Plain, "stampa \"secondo"));
    EXPECT_EQ(runQueue(), "primo\nsecondo\n5\nancora\n");
    run("finestracancella \"w");
}

TEST(Keyboard, AutoRepeatGivesOneDownEvent) {
    test::TestFrontEnd& fe = test::interpreter();
    run("(tastierasi [stampa frase \"giu tasto] [stampa frase \"su tasto])");
    fe.output.clear();
    keyDownEvent(65);
    keyDownEvent(65);
    keyDownEvent(65);
    keyUpEvent(65);
    keyDownEvent(37);
    keyUpEvent(37);
    charEvent(97); // characters are not events in this mode
    EXPECT_EQ(fe.output, "giu 65\nsu 65\ngiu 37\nsu 37\n");
    run("tastierasi [stampa tasto]");
    fe.output.clear();
    keyDownEvent(65);
    charEvent(97);
    keyUpEvent(65);
    EXPECT_EQ(fe.output, "97\n");
    run("tastierano");
    fe.output.clear();
    charEvent(98);
    keyDownEvent(66);
    EXPECT_EQ(fe.output, "");
    keyUpEvent(66);
    EXPECT_EQ(run("stampa tasto"), "97\n");
}

} // namespace
} // namespace brivel
