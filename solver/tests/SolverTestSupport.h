#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "foundation/Log.h"
#include "solver/FluidSimW.h"

namespace solver_test {

// Generous bound for "does it finish"; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(20);

// Sends the log of one test to a file of its own and reads it back.
class LogCapture {
public:
    LogCapture()
        : path(std::filesystem::temp_directory_path() /
               ("solver-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".log"))
    {
        std::filesystem::remove(path);
        SetLogFilePath(path.string());
    }

    ~LogCapture()
    {
        SetLogFilePath("");
        std::filesystem::remove(path);
    }

    std::string Text() const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
    static inline int counter = 0;
    std::filesystem::path path;
};

// The simulator window: queues the host's hand-offs for the test thread,
// which plays the user-interface thread.
class QueueWindow : public CFluidSimW::Window {
public:
    void SendNotifyMessage(uint32_t message, uint64_t, uint64_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(message);
        arrived.notify_all();
    }

    void MessageBox(const char*, const char*) override {}

    // False when nothing arrived within the wait.
    template <typename Duration>
    bool Next(uint32_t& message, Duration wait)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, wait, [&] { return !queue.empty(); }))
            return false;
        message = queue.front();
        queue.pop_front();
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<uint32_t> queue;
};

// The clock and nothing else; the solver runs its stages on one caller
// thread, with no barrier to meet.
class ClockOnlyHost : public IFluidCore::ISynchronizer {
public:
    double Clock() override { return 0.0; }
    void Barrier(bool) override {}
    void ReleaseWaiting() override {}
    void WaitAllArrived() override {}
};

}  // namespace solver_test
