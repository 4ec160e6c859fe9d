#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A manual-reset event for the simulation host's barrier and hand-offs: it
// stays set, releasing every waiter, until Reset. The barrier meets it several
// dozen times per step, so a wait first yields its processor a few times
// before it sleeps (a barrier is usually opened within microseconds, and on a
// busy machine the thread it waits for needs the processor), and setting an
// event nobody sleeps on costs one atomic operation.
//
// The word counts transitions: odd is set, even is clear. A waiter that saw
// the event clear sleeps only while the word is unchanged, so a Set it did not
// see in time still wakes it. Sleepers register before they look at the word
// and Set looks for sleepers after it changed the word (both sequentially
// consistent), so either the sleeper sees the new word or Set sees the sleeper.
class HostEvent {
public:
    explicit HostEvent(bool initiallySet) : word(initiallySet ? 1 : 0) {}
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;

    void Set()
    {
        uint32_t v = word.load(std::memory_order_relaxed);
        while ((v & 1) == 0) {
            if (word.compare_exchange_weak(v, v + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                WakeSleepers();
                return;
            }
        }
    }

    void Reset()
    {
        uint32_t v = word.load(std::memory_order_relaxed);
        while ((v & 1) != 0) {
            if (word.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                return;
        }
    }

    bool IsSet() const { return (word.load(std::memory_order_acquire) & 1) != 0; }

    // Returns once the event is set.
    void Wait() const
    {
        uint32_t v = word.load(std::memory_order_acquire);
        for (int round = 0; (v & 1) == 0 && round < kYields; ++round) {
            std::this_thread::yield();
            v = word.load(std::memory_order_acquire);
        }
        if ((v & 1) == 0)
            Sleep(v);
    }

private:
    static constexpr int kYields = 64;

    void Sleep(uint32_t seen) const
    {
        std::unique_lock<std::mutex> lock(mutex);
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        // A Set and a Reset may both pass while this one sleeps: it then
        // sleeps on, for the next Set.
        while ((seen & 1) == 0) {
            wake.wait(lock, [&] { return word.load(std::memory_order_seq_cst) != seen; });
            seen = word.load(std::memory_order_acquire);
        }
        sleepers.fetch_sub(1, std::memory_order_relaxed);
    }

    void WakeSleepers()
    {
        if (sleepers.load(std::memory_order_seq_cst) == 0)
            return;
        // Taking the lock waits out a sleeper between its check and its wait.
        { std::lock_guard<std::mutex> lock(mutex); }
        wake.notify_all();
    }

    std::atomic<uint32_t> word;
    mutable std::atomic<int32_t> sleepers{0};
    mutable std::mutex mutex;
    mutable std::condition_variable wake;
};
