#include "foundation/Event.h"

#include <chrono>

namespace GlimraUtils {

Event::Event(bool manualReset) : manualReset(manualReset) {}

// Notifies while holding the lock so that a waiter which returns and
// destroys or reuses the event cannot race with this call.
void Event::Set()
{
    std::lock_guard<std::mutex> lock(mutex);
    set = true;
    if (manualReset)
        signalled.notify_all();
    else
        signalled.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    set = false;
}

void Event::Wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    signalled.wait(lock, [this] { return set; });
    ConsumeSignal();
}

bool Event::WaitFor(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!signalled.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set; }))
        return false;
    ConsumeSignal();
    return true;
}

void Event::ConsumeSignal()
{
    if (!manualReset)
        set = false;
}

void CountedEvent::Arm(int32_t count)
{
    if (!event)
        event = std::make_unique<Event>(true);
    event->Reset();
    counter.store(count);
    if (count <= 0)
        event->Set();
}

bool CountedEvent::CountDown()
{
    if (counter.fetch_sub(1) != 1)
        return false;
    event->Set();
    return true;
}

// Waits on the event rather than the counter: the counter reaches 0 just
// before the last worker sets the event, and a record released in that gap
// could be re-armed and then set by the late worker.
bool CountedEvent::WaitFor(int ms) { return event ? event->WaitFor(ms) : counter.load() <= 0; }

}  // namespace GlimraUtils
