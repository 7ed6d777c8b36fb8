// Interval timers: numbered repeating timers that queue their instruction text.
//
// There are 31 timers, numbered 1 to 31. Starting one stores the printed form
// of its instruction list in the number's slot (at most 255 characters) and
// starts, or restarts with the new delay, a repeating Qt timer. Each time it
// fires the slot's text is appended to the event queue, for timers 1 to 16
// as a quiet event (events are off while it runs, so a slow list is never
// entered again from inside itself) and for 17 to 31 as a plain one; then a
// queue run is requested. A timer fires only while the event loop turns: at
// the top level while the program waits for a line, and during a run while
// pending notifications are served. Qt does not pile up missed ticks, so a
// list slower than its timer runs again as soon as it can, not many times.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace brivel {

class LoopTimer;

class TimerSet {
public:
    static constexpr int Count = 31;
    // The quickest a timer repeats, in milliseconds.
    static constexpr int MinimumDelay = 10;
    enum class Start { Ok, BadNumber, Failed };

    TimerSet();
    ~TimerSet();
    TimerSet(const TimerSet&) = delete;
    TimerSet& operator=(const TimerSet&) = delete;

    // The delay of a timer is a 16-bit count of milliseconds: the given
    // number modulo 65536.
    static int delayOf(int32_t given) { return int(uint32_t(given) & 0xFFFFu); }

    Start start(int number, int delayMs, std::string text);
    // False when the timer is not running (or the number is not a timer's).
    bool stop(int number);
    void stopAll();
    bool running(int number) const;

private:
    void fire(int number);
    struct Slot {
        std::string text;
        std::unique_ptr<LoopTimer> timer;
    };
    std::array<Slot, Count> slots_;
};

} // namespace brivel
