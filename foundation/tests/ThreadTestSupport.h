#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace threadtest {

// Generous bound for "does it finish" checks; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(10);

// Threads of this process, as the kernel lists them.
inline int LiveThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Polls until done() holds or kPatience has passed; returns done().
template <typename Predicate>
bool WaitUntil(Predicate done)
{
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

inline bool ThreadIsAlive(pid_t thread)
{
    return std::filesystem::exists("/proc/self/task/" + std::to_string(thread));
}

// Threads of this process once the runtime's own helpers exist: the thread
// sanitizer, for one, starts a thread of its own along with the first new
// thread of the process.
inline int BaselineThreadCount()
{
    pid_t warmUp = 0;
    std::thread([&] { warmUp = gettid(); }).join();
    WaitUntil([&] { return !ThreadIsAlive(warmUp); });
    return LiveThreadCount();
}

// A joined thread can linger in /proc/self/task for a moment after its
// join returns, so the count is awaited rather than read once.
inline bool ThreadCountFallsTo(int expected)
{
    return WaitUntil([&] { return LiveThreadCount() <= expected; });
}

}  // namespace threadtest
