#pragma once

#include <atomic>
#include <cstdint>

// A shared int32 counter; every operation is a full barrier.
class AtomicInt {
public:
    AtomicInt() = default;
    AtomicInt(const AtomicInt&) = delete;
    AtomicInt& operator=(const AtomicInt&) = delete;

    // Both return the new value.
    int32_t Increment() { return ++value; }
    int32_t Decrement() { return --value; }

    // Both return the old value.
    int32_t Exchange(int32_t v) { return value.exchange(v); }
    int32_t Reset() { return Exchange(0); }

    // Sets desired when the value equals expected; returns whether it did.
    bool CompareExchange(int32_t expected, int32_t desired) { return value.compare_exchange_strong(expected, desired); }

private:
    std::atomic<int32_t> value{0};
};
