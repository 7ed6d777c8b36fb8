// The event queue: appending, running in arrival order, discarding; the mouse and keyboard
// reports that feed it.
#include "devices/events.h"

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/toplevel.h"

namespace brivel {

EventState events;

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

} // namespace

void enqueueEvent(EventRecord record) {
    auto& queue = events.queue;
    if (record.replaceable && !queue.empty()) {
        EventRecord& last = queue.back();
        if (last.replaceable && last.kind == record.kind && last.text == record.text) {
            last = std::move(record);
            return;
        }
    }
    queue.push_back(std::move(record));
}

size_t queuedEventCount() { return events.queue.size(); }

void runQueuedEvents() {
    auto& queue = events.queue;
    // A record is run only when nothing else is on its way out of a run (an
    // error being thrown or reported, a value being returned): it waits for
    // the next moment instead, so that it cannot swallow what is pending.
    while (!queue.empty() && StopState == Running) {
        int savedExpectation = valueExpectation;
        Node* savedLine = ref(topLevelLine);
        EventRecord r = std::move(queue.front());
        queue.pop_front();
        switch (r.kind) {
        case EventKind::Mouse:
            events.mouseX = r.data1;
            events.mouseY = r.data2;
            break;
        case EventKind::Key: events.lastKey = r.data1; break;
        case EventKind::AcceptMessage:
        case EventKind::ConnectMessage:
            if (deliverMessage) deliverMessage(r.kind, r.message);
            break;
        default: break;
        }
        bool savedEnabled = EventsEnabled;
        if (quietsEvents(r.kind)) EventsEnabled = false;
        runLine(r.text);
        if (quietsEvents(r.kind)) EventsEnabled = savedEnabled;
        assign(topLevelLine, savedLine);
        deref(savedLine);
        valueExpectation = savedExpectation;
    }
}

void discardQueuedEvents() { events.queue.clear(); }

void requestQueueRun() {
    if (frontEnd) frontEnd->postRunEvents();
}

void initEvents() {
    runQueuedEventsHook = runQueuedEvents;
    discardQueuedEventsHook = discardQueuedEvents;
}

void mouseEvent(MouseAction action, int32_t x, int32_t y) {
    if (!events.mouseOn) return;
    EventRecord record;
    record.kind = EventKind::Mouse;
    record.text = events.mouseHandlers[int(action)];
    record.data1 = x;
    record.data2 = y;
    record.replaceable = action == MouseAction::Move;
    appendAndRun(std::move(record));
}

void keyDownEvent(int32_t virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return;
    // Auto-repeat: the key is down already.
    bool repeated = events.keyDown[virtualKey];
    events.keyDown[virtualKey] = true;
    if (events.keyMode == KeyMode::DownAndUp && !repeated) appendKey(events.keyDownText, virtualKey);
}

void keyUpEvent(int32_t virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return;
    events.keyDown[virtualKey] = false;
    if (events.keyMode == KeyMode::DownAndUp) appendKey(events.keyText, virtualKey);
}

void charEvent(int32_t code) {
    if (events.keyMode == KeyMode::Characters) appendKey(events.keyText, code);
}

} // namespace brivel
