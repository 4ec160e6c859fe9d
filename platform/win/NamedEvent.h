#pragma once

#include <semaphore.h>

#include <memory>
#include <string>

namespace win {

// A named event shared by the processes of one machine: a POSIX named
// semaphore whose name joins the event name with a hash of the system root,
// so that simulated machines never see each other's events.
std::string NamedEventName(const std::string& eventName);

// The waiting side: made before the other process starts; it removes a stale
// semaphore of that name, creates it exclusively and removes it again when
// destroyed.
class NamedEventWaiter {
public:
    static std::unique_ptr<NamedEventWaiter> Create(const std::string& eventName);
    ~NamedEventWaiter();
    NamedEventWaiter(const NamedEventWaiter&) = delete;
    NamedEventWaiter& operator=(const NamedEventWaiter&) = delete;

    // True when the event was signalled within timeoutMs.
    bool Wait(int timeoutMs);

private:
    NamedEventWaiter(std::string name, sem_t* semaphore) : name(std::move(name)), semaphore(semaphore) {}
    std::string name;
    sem_t* semaphore;
};

// The signalling side: opens only an existing event, so a signal that nobody
// waits for does nothing. True when a waiter's event was signalled.
bool SignalNamedEvent(const std::string& eventName);

}  // namespace win
