/*
 * Carries events between processes over POSIX named semaphores. The waiter creates the semaphore
 * and removes it when destroyed; the signalling side just opens an existing one, so a signal with
 * no semaphore there fails and is not kept. Both build the name with the same function, whose hash
 * of the system root folder separates equal event names under different roots.
 */
#include "platform/win/NamedEvent.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/win/SystemRoot.h"

namespace win {

namespace {

uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

timespec DeadlineAfter(int timeoutMs)
{
    timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // sem_timedwait rejects a full second of nanoseconds. 1500 ms added at 0.7 s gives
    // 1,200,000,000, carried as one second and 200,000,000.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

}  // namespace

std::string NamedEventName(const std::string& eventName)
{
    std::string name = "/kvq.";
    for (char c : eventName) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        name += plain ? c : '_';
    }
    char hash[18];
    std::snprintf(hash, sizeof hash, ".%016llx", static_cast<unsigned long long>(Fnv1a(SystemRoot::Current().Folder())));
    // The cut comes before the hash is added, so long names keep it: at most 200 + 17 characters.
    return (name.size() > 200 ? name.substr(0, 200) : name) + hash;
}

std::unique_ptr<NamedEventWaiter> NamedEventWaiter::Create(const std::string& eventName)
{
    std::string name = NamedEventName(eventName);
    // A semaphore left by an earlier process would make O_EXCL fail.
    sem_unlink(name.c_str());
    sem_t* semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore == SEM_FAILED)
        return nullptr;
    return std::unique_ptr<NamedEventWaiter>(new NamedEventWaiter(name, semaphore));
}

NamedEventWaiter::~NamedEventWaiter()
{
    sem_close(semaphore);
    sem_unlink(name.c_str());
}

bool NamedEventWaiter::Wait(int timeoutMs)
{
    timespec deadline = DeadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    int result;
    // The deadline is absolute, so retrying after an interrupting signal does not lengthen the
    // wait.
    while ((result = sem_timedwait(semaphore, &deadline)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

bool SignalNamedEvent(const std::string& eventName)
{
    sem_t* semaphore = sem_open(NamedEventName(eventName).c_str(), 0);
    if (semaphore == SEM_FAILED)
        return false;
    bool signalled = sem_post(semaphore) == 0;
    sem_close(semaphore);
    return signalled;
}

}  // namespace win
