#pragma once

#include <cstdio>

namespace win {

// Makes the n-th file operation of one kind fail, so that tests can show
// that a failure loses nothing. Counting starts when a failure is armed; an
// unarmed kind never fails. Process-wide and thread-safe.
enum class InjectedFailure { Create, Write, Rename, HiveCommit, MakeFolder };

class FailureInjector {
public:
    // The n-th (1-based) operation of that kind from now on fails; 0 disarms.
    static void FailNth(InjectedFailure kind, int n);
    static void Reset();
    // Called by the operation itself: true when this one is to fail.
    static bool ShouldFail(InjectedFailure kind);
    static bool IsArmed(InjectedFailure kind);
    // The n-th operation of any kind from now on ends the process at once
    // (_exit with kKilledStatus), as a kill -9 would; 0 disarms.
    static constexpr int kKilledStatus = 137;
    static void ExitAtNth(int n);

    // With writes armed, a stream whose writes to the file (each flush of
    // its buffer) count as writes; else the stream itself. Takes ownership.
    static FILE* CountWrites(FILE* stream);
};

}  // namespace win
