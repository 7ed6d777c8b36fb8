// Interval timers posting their texts to the event queue.
#include "devices/timers.h"

#include <algorithm>

#include "core/eventloop.h"
#include "core/frontend.h"
#include "devices/events.h"

namespace brivel {

namespace {

// Timers up to this number run their texts with events off.
constexpr int LastQuietTimer = 16;

} // namespace

TimerSet::TimerSet() = default;
TimerSet::~TimerSet() = default;

TimerSet::Start TimerSet::start(int number, int delayMs, std::string text) {
    if (number < 1 || number > Count) return Start::BadNumber;
    Slot& slot = slots_[size_t(number - 1)];
    slot.text = std::move(text);
    // Timers need the event loop of a running application.
    needEventLoop();
    EventLoop* loop = eventLoop();
    if (!loop) return Start::Failed;
    if (!slot.timer) slot.timer = loop->newTimer([this, number] { fire(number); });
    slot.timer->start(std::max(delayMs, MinimumDelay));
    return slot.timer->isActive() ? Start::Ok : Start::Failed;
}

bool TimerSet::stop(int number) {
    if (!running(number)) return false;
    slots_[size_t(number - 1)].timer->stop();
    return true;
}

void TimerSet::stopAll() {
    for (Slot& slot : slots_)
        if (slot.timer) slot.timer->stop();
}

bool TimerSet::running(int number) const {
    if (number < 1 || number > Count) return false;
    const Slot& slot = slots_[size_t(number - 1)];
    return slot.timer && slot.timer->isActive();
}

void TimerSet::fire(int number) {
    EventRecord record;
    record.kind = number <= LastQuietTimer ? EventKind::Quiet : EventKind::Plain;
    record.text = slots_[size_t(number - 1)].text;
    enqueueEvent(std::move(record));
    requestQueueRun();
}

} // namespace brivel
