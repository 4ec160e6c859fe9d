#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace GlimraUtils {

// A signal one thread raises and others wait for, created clear. An
// auto-reset event releases one waiter per Set and clears itself; a
// manual-reset event stays set, releasing every waiter, until Reset.
class Event {
public:
    explicit Event(bool manualReset);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set.
    void Wait();
    // Waits at most ms milliseconds; true when the event was set in time.
    bool WaitFor(int ms);

private:
    void ConsumeSignal();  // under mutex

    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
    const bool manualReset;
};

// A counter of outstanding work paired with a manual-reset event that the
// last one to count down sets. The event is made on first use, so records
// that never take part in a wait hold none.
class CountedEvent {
public:
    CountedEvent() = default;
    CountedEvent(const CountedEvent&) = delete;
    CountedEvent& operator=(const CountedEvent&) = delete;

    // Expects count more CountDown calls: creates the event when missing and
    // clears it (sets it at once for a count of 0 or less). Must not overlap
    // CountDown or WaitFor of an earlier round.
    void Arm(int32_t count);
    // Returns true for the call that brings the counter to 0, which also sets
    // the event.
    bool CountDown();
    // Waits at most ms milliseconds for the last CountDown; true when it came.
    bool WaitFor(int ms);

    int32_t Count() const { return counter.load(); }
    bool HasEvent() const { return event != nullptr; }

private:
    std::atomic<int32_t> counter{0};
    std::unique_ptr<Event> event;
};

}  // namespace GlimraUtils
