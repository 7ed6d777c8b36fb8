// The event queue: appending, running in arrival order, discarding.
#include "core/interpreter.h"
#include "devices/events.h"

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/toplevel.h"
#include "devices/state.h"

namespace brivel {

namespace {

// Kinds that turn events off while their text runs, so that a flood of them
// cannot nest.
bool quietsEvents(EventKind k) { return k != EventKind::Plain; }

} // namespace

void enqueueEvent(EventRecord record) { vm.devices->queue.push_back(std::move(record)); }

size_t queuedEventCount() { return vm.devices->queue.size(); }

void runQueuedEvents() {
    while (!vm.devices->queue.empty()) {
        int savedExpectation = vm.machine.valueExpectation;
        EventRecord r = std::move(vm.devices->queue.front());
        vm.devices->queue.pop_front();
        if ((r.kind == EventKind::AcceptMessage || r.kind == EventKind::ConnectMessage) &&
            deliverMessage)
            deliverMessage(r.kind, r.message);
        bool savedEnabled = vm.session.EventsEnabled;
        if (quietsEvents(r.kind)) vm.session.EventsEnabled = false;
        runLine(r.text);
        if (quietsEvents(r.kind)) vm.session.EventsEnabled = savedEnabled;
        vm.machine.valueExpectation = savedExpectation;
    }
}

void discardQueuedEvents() { vm.devices->queue.clear(); }

void requestQueueRun() {
    if (vm.frontEnd) vm.frontEnd->postRunEvents();
}


} // namespace brivel
