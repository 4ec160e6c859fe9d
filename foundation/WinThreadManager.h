#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/CriticalSection.h"
#include "foundation/Event.h"
#include "foundation/Sequence.h"
#include "foundation/ThreadManager.h"

namespace GlimraUtils {

// The thread manager: workers are started when no idle one is left, sleep
// on their own wake event between commands and are reused by later runs.
// Several runs may be in flight at once from different threads, each on
// its own workers. Destroying the manager stops its workers; it must not
// overlap a run.
class WinThreadManager final : public ThreadManager {
public:
    // The shared state of one run: the workers count down, the last one
    // sets the event. flag is 1 while a run owns the record.
    struct SyncRecord {
        CountedEvent done;
        int32_t flag = 0;
    };
    struct ThreadData;

    WinThreadManager();
    WinThreadManager(const WinThreadManager&) = delete;
    WinThreadManager& operator=(const WinThreadManager&) = delete;
    ~WinThreadManager();

    void TerminateAll(bool force) override;
    int Run(int n, ThreadProcedure* proc, ProgressCallback* progress, bool reportProgress) override;
    void SetLowPriority(bool low) override { lowPriority = low; }
    int RunDetached(ThreadProcedure* proc, void* data) override;
    int GetThreadIndex() override;

private:
    ThreadData* AcquireWorker(ProgressCallback* progress);
    ThreadData* StartWorker();
    SyncRecord* TakeSyncRecord(int n);
    void ReleaseSyncRecord(SyncRecord& sync);
    void StartSlices(int n, ThreadProcedure& proc, SyncRecord& sync, ProgressCallback* progress,
                     ThreadData** slices);
    void WaitForRun(int n, ThreadProcedure& proc, SyncRecord& sync, ProgressCallback* progress,
                    bool reportProgress, ThreadData* const* slices);

    Sequence<ThreadData*> workers{10};  // null where a worker failed to start
    Sequence<SyncRecord> syncPool{10};
    CriticalSection lock;  // guards workers and syncPool
    std::atomic<bool> lowPriority{false};
};

}  // namespace GlimraUtils

GlimraUtils::WinThreadManager* NewWinThreadManager();
// Deletes a manager of NewWinThreadManager; null is ignored.
void DeleteThreadManager(GlimraUtils::WinThreadManager* manager);
