#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/cache/IFluidCore.h"
#include "solver/FluidCore.h"
#include "solver/HostEvent.h"
#include "solver/WaitableCounter.h"

// The simulation host: owns one solver and the simulation threads that run it,
// and is the synchronizer through which those threads meet at barriers, take
// the spin lock, read the clock and hand work to the user-interface thread.
//
// The driver calls Start, Pause, Resume, Stop and Continue on the user-interface
// thread. Thread 0 hands off twice a step (NotifyStep after its housekeeping,
// NotifyFrame at every finished output frame) and waits for Continue while every
// other thread waits at the following barrier, so the user-interface thread
// may read and change the solver freely until it answers.
class CFluidSimW : public IFluidCore::ISynchronizer {
public:
    static constexpr uint32_t kStepMessage = 1025;
    static constexpr uint32_t kFrameMessage = 1026;
    static constexpr const char* kMessageCaption = "Kindralis";

    // The simulator window the host sends its hand-offs to.
    class Window {
    public:
        virtual ~Window() = default;
        // Queues message for the user-interface thread and returns at once.
        // Its handler must end with CFluidSimW::Continue on every path.
        virtual void SendNotifyMessage(uint32_t message, uint64_t wParam, uint64_t lParam) = 0;
        // A message box with an OK button, owned by the window.
        virtual void MessageBox(const char* text, const char* caption) = 0;
    };

    // Where the host's solver comes from: its own, or one its creator
    // assigns to solver after construction.
    enum class SolverSource { kCreateOwn, kAssignedByCreator };
    explicit CFluidSimW(SolverSource source = SolverSource::kCreateOwn);
    CFluidSimW(const CFluidSimW&) = delete;
    CFluidSimW& operator=(const CFluidSimW&) = delete;
    // Stops the threads as Stop does, then deletes the solver.
    ~CFluidSimW() override;

    // Starts threadCount threads running the solver, each at below-normal
    // priority and, with a non-zero affinity mask, bound to the processors
    // of its bits (the calling thread keeps its own). Does nothing when
    // threads exist already. window may be null: the hand-offs then return
    // at once.
    void Start(int threadCount, Window* window, uint64_t lParam, uint64_t wParam, uint64_t affinity = 0);
    // Threads stop at their next barrier. Pauses nest.
    void Pause();
    void Resume();
    // Sets the solver's stop flag and ends the threads, whether they run, are
    // paused or wait for an answer, then frees the scratch the solver kept
    // between steps. A thread that has not ended after a second is logged
    // and detached, never killed; the host then keeps the solver alive for
    // it (the destructor does not delete it).
    void Stop();
    // The user-interface thread has done the work of the last hand-off.
    void Continue() { answer.Set(); }

    bool HasThreads() const { return !workers.empty(); }
    int PauseCount() const;

    void NotifyStep() override { HandOff(kStepMessage); }
    void NotifyFrame() override { HandOff(kFrameMessage); }
    // Seconds of the monotonic clock.
    double Clock() override;
    void Barrier(bool release) override;
    void ReleaseWaiting() override;
    void WaitAllArrived() override;
    void SpinLock(int* lockWord) override;
    void SpinUnlock(int* lockWord) override;
    void ShowMessage(const char* text) override;

    // Owned.
    CFluidCore* solver = nullptr;

private:
    // What a thread shares with the host beyond its record; shared, so that
    // a detached thread never writes into freed memory.
    struct WorkerState {
        // Set once the thread has stored its id and reads nothing more of
        // the host to start.
        std::atomic<bool> started{false};
        // Set by the thread as its last act.
        std::atomic<bool> ended{false};
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<WorkerState> state;
    };

    bool Stopped() const { return solver == nullptr || solver->Stopped(); }
    void HandOff(uint32_t message);
    bool LaunchWorker(int index);
    static void ThreadMain(CFluidSimW* host, int index, std::shared_ptr<WorkerState> state);
    void AwaitThreadStart() const;
    // Wakes every wait of the barrier and the hand-offs.
    void SignalAll();
    // Lets every thread of the current barrier round go.
    void OpenRound();
    // Returns once the round arrivedIn has been opened, or the run stops.
    void AwaitRound(uint32_t arrivedIn) const;
    int RunningWorkers() const;
    // Joins the threads that ended and detaches the rest; returns how many
    // were detached.
    int ReapWorkers();

    Window* window = nullptr;
    uint64_t affinityMask = 0;
    uint64_t lParam = 0;
    uint64_t wParam = 0;
    std::vector<Worker> workers;
    std::unique_ptr<ThreadRecord[]> records;
    // Set once a thread had to be detached: the solver is kept for it.
    bool abandoned = false;

    HostEvent allArrived{false};
    // Set by ReleaseWaiting: the last arrival at a barrier without release
    // waits for it.
    HostEvent releaseGate{false};
    HostEvent pauseGate{true};
    HostEvent answer{false};
    // Threads inside the current barrier round, and the round's number: the
    // thread that opens a round sets the count back to 0 and moves the number
    // on, which the others wait for.
    std::atomic<int32_t> arrivals{0};
    WaitableCounter barrierRound{0};
    // Pause, Resume and Stop change the pause count and the pause gate
    // together under this lock, so no pause is lost between them.
    mutable std::mutex pauseMutex;
    int32_t pauseCount = 0;
};
