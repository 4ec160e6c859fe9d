#pragma once

#include <cstdint>

#include "solver/WaitableCounter.h"

// A manual-reset event for the simulation host's gates and hand-offs: it
// stays set, releasing every waiter, until Reset. Setting or resetting an
// event costs one atomic operation while nobody sleeps on it.
//
// The word counts transitions: odd is set, even is clear. A waiter sleeps
// only while the word shows clear, so a Set it did not see in time still
// wakes it; a Set and a Reset that both pass while it sleeps leave it
// sleeping, for the next Set.
class HostEvent {
public:
    explicit HostEvent(bool initiallySet) : word(initiallySet ? 1 : 0) {}
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;

    void Set()
    {
        uint32_t v = word.Load();
        while (!IsSet(v) && !word.Advance(v)) {
        }
    }

    void Reset()
    {
        uint32_t v = word.Load();
        while (IsSet(v) && !word.Advance(v)) {
        }
    }

    bool IsSet() const { return IsSet(word.Load()); }

    // Returns once the event is set.
    void Wait() const
    {
        word.WaitUntil([](uint32_t v) { return IsSet(v); });
    }

private:
    static bool IsSet(uint32_t v) { return (v & 1) != 0; }

    WaitableCounter word;
};
