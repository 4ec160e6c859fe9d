#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "solver/FluidSimW.h"

// The least of the simulator window that a run needs, without a window: the
// two hand-off messages become tasks queued for the thread that plays the
// user-interface thread, and message boxes go to the log and to a callback.
//
// Every handled hand-off ends with CFluidSimW::Continue, or, when the frame
// handler ends the run, with CFluidSimW::Stop, which releases the waiting
// thread as well.
class SimDriver : public CFluidSimW::Window {
public:
    // Runs on the user-interface thread while every simulation thread waits;
    // it may read and change the solver freely.
    using StepHandler = std::function<void(CFluidSimW& host)>;
    // As the step handler; returns false to end the run.
    using FrameHandler = std::function<bool(CFluidSimW& host)>;
    using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;

    explicit SimDriver(CFluidSimW& host) : host(host) {}

    void SetStepHandler(StepHandler handler) { onStep = std::move(handler); }
    void SetFrameHandler(FrameHandler handler) { onFrame = std::move(handler); }
    void SetMessageHandler(MessageHandler handler) { onMessage = std::move(handler); }

    // Any thread: queues the hand-off and returns at once.
    void SendNotifyMessage(uint32_t message, uint64_t wParam, uint64_t lParam) override;
    // Any thread: logs the text and hands it to the message handler.
    void MessageBox(const char* text, const char* caption) override;

    // The user-interface thread: waits up to wait for a queued hand-off, then
    // handles every queued one. Returns how many it handled.
    int ProcessMessages(std::chrono::milliseconds wait);

private:
    struct Message {
        uint32_t id;
        uint64_t wParam, lParam;
    };

    void Handle(const Message& message);

    CFluidSimW& host;
    StepHandler onStep;
    FrameHandler onFrame;
    MessageHandler onMessage;
    std::mutex mutex;  // guards the queue and the message handler's calls
    std::condition_variable queued;
    std::deque<Message> queue;
};
