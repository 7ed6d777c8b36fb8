// The event queue: appending, running in arrival order, discarding; the mouse and keyboard
// reports that feed it.
#include "devices/events.h"
#include "core/interpreter.h"

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/printer.h"
#include "core/toplevel.h"
#include "devices/state.h"

namespace brivel {

namespace {

// Kinds that turn events off while their text runs, so that a flood of them
// cannot nest.
bool quietsEvents(EventKind k) { return k != EventKind::Plain; }

// Appends a record and runs the queue at once, as the window's own handlers do.
void appendAndRun(EventRecord record) {
    enqueueEvent(std::move(record));
    runQueuedEvents();
}

void appendKey(const std::string& text, int32_t code) {
    EventRecord record;
    record.kind = EventKind::Key;
    record.text = text;
    record.data1 = code;
    appendAndRun(std::move(record));
}

// Keeps the first characters written to it and drops the rest.
class BoundedSink : public Sink {
public:
    explicit BoundedSink(size_t limit) : limit_(limit) {}
    void put(char c) override {
        if (text.size() < limit_) text.push_back(c);
    }
    void write(std::string_view t) override {
        if (text.size() < limit_) text.append(t.substr(0, limit_ - text.size()));
    }
    std::string text;

private:
    size_t limit_;
};

} // namespace

bool eventText(Node* value, std::string& text, size_t limit) {
    BoundedSink sink(limit);
    if (isList(value)) printListContents(&sink, value);
    else printValue(&sink, value);
    if (throwing()) return false;
    text = std::move(sink.text);
    return true;
}

MouseKeyState& mouseKeys() { return vm.devices->input; }

void enqueueEvent(EventRecord record) {
    auto& queue = vm.devices->queue;
    if (record.replaceable && !queue.empty()) {
        EventRecord& last = queue.back();
        if (last.replaceable && last.kind == record.kind && last.text == record.text) {
            last = std::move(record);
            return;
        }
    }
    queue.push_back(std::move(record));
}

size_t queuedEventCount() { return vm.devices->queue.size(); }

void runQueuedEvents() {
    auto& queue = vm.devices->queue;
    MouseKeyState& input = vm.devices->input;
    // A record is run only when nothing else is on its way out of a run (an
    // error being thrown or reported, a value being returned) and the runs
    // in progress are not nested too deep: it waits for the next moment
    // instead, so that it cannot swallow what is pending.
    while (!queue.empty() && vm.machine.StopState == Running &&
           vm.session.RunDepth < MaxNestedRuns) {
        ValueExpectation savedExpectation = vm.machine.valueExpectation;
        Node* savedLine = ref(vm.top.topLevelLine);
        EventRecord r = std::move(queue.front());
        queue.pop_front();
        switch (r.kind) {
        case EventKind::Mouse:
            input.mouseX = r.data1;
            input.mouseY = r.data2;
            break;
        case EventKind::Key: input.lastKey = r.data1; break;
        case EventKind::AcceptMessage:
        case EventKind::ConnectMessage:
            if (deliverMessage) deliverMessage(r.kind, r.message);
            break;
        default: break;
        }
        bool savedEnabled = vm.session.EventsEnabled;
        if (quietsEvents(r.kind)) vm.session.EventsEnabled = false;
        runLine(r.text);
        if (quietsEvents(r.kind)) vm.session.EventsEnabled = savedEnabled;
        assign(vm.top.topLevelLine, savedLine);
        deref(savedLine);
        vm.machine.valueExpectation = savedExpectation;
    }
}

void discardQueuedEvents() { vm.devices->queue.clear(); }

void requestQueueRun() {
    if (vm.frontEnd) vm.frontEnd->postRunEvents();
}

bool mouseEvent(MouseAction action, int32_t x, int32_t y) {
    MouseKeyState& input = vm.devices->input;
    if (!input.mouseOn) return false;
    EventRecord record;
    record.kind = EventKind::Mouse;
    record.text = input.mouseHandlers[int(action)];
    record.data1 = x;
    record.data2 = y;
    record.replaceable = action == MouseAction::Move;
    appendAndRun(std::move(record));
    return true;
}

bool keyDownEvent(int32_t virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return false;
    MouseKeyState& input = vm.devices->input;
    // Auto-repeat: the key is down already.
    bool repeated = input.keyDown[virtualKey];
    input.keyDown[virtualKey] = true;
    if (input.keyMode != KeyMode::DownAndUp || repeated) return false;
    appendKey(input.keyDownText, virtualKey);
    return true;
}

bool keyUpEvent(int32_t virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return false;
    MouseKeyState& input = vm.devices->input;
    input.keyDown[virtualKey] = false;
    if (input.keyMode != KeyMode::DownAndUp) return false;
    appendKey(input.keyText, virtualKey);
    return true;
}

bool charEvent(int32_t code) {
    MouseKeyState& input = vm.devices->input;
    if (input.keyMode != KeyMode::Characters) return false;
    appendKey(input.keyText, code);
    return true;
}

} // namespace brivel
