// The event queue: appending, running in arrival order, discarding.
#include "devices/events.h"

#include <deque>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/toplevel.h"

namespace brivel {

namespace {

std::deque<EventRecord> queue;

// Kinds that turn events off while their text runs, so that a flood of them
// cannot nest.
bool quietsEvents(EventKind k) { return k != EventKind::Plain; }

} // namespace

void enqueueEvent(EventRecord record) { queue.push_back(std::move(record)); }

size_t queuedEventCount() { return queue.size(); }

void runQueuedEvents() {
    while (!queue.empty()) {
        int savedExpectation = valueExpectation;
        EventRecord r = std::move(queue.front());
        queue.pop_front();
        if ((r.kind == EventKind::AcceptMessage || r.kind == EventKind::ConnectMessage) &&
            deliverMessage)
            deliverMessage(r.kind, r.message);
        bool savedEnabled = EventsEnabled;
        if (quietsEvents(r.kind)) EventsEnabled = false;
        runLine(r.text);
        if (quietsEvents(r.kind)) EventsEnabled = savedEnabled;
        valueExpectation = savedExpectation;
    }
}

void discardQueuedEvents() { queue.clear(); }

void requestQueueRun() {
    if (frontEnd) frontEnd->postRunEvents();
}

void initEvents() {
    runQueuedEventsHook = runQueuedEvents;
    discardQueuedEventsHook = discardQueuedEvents;
}

} // namespace brivel
