/*
 * Lets any thread queue hand-off messages under a mutex and answers them on the thread that calls
 * ProcessMessages, which goes on until the queue is empty, including messages that arrive while a
 * handler runs.
 */
#include "max/driver/SimDriver.h"

#include "foundation/Log.h"

void SimDriver::SendNotifyMessage(uint32_t message, uint64_t wParam, uint64_t lParam)
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back({message, wParam, lParam});
    queued.notify_all();
}

void SimDriver::MessageBox(const char* text, const char* caption)
{
    LogPrintf("%s: %s\n", caption, text);
    std::lock_guard<std::mutex> lock(mutex);
    // The mutex stays held during the callback and is not recursive, so the handler must not call
    // back into this driver.
    if (onMessage)
        onMessage(text, caption);
}

int SimDriver::ProcessMessages(std::chrono::milliseconds wait)
{
    int handled = 0;
    std::unique_lock<std::mutex> lock(mutex);
    queued.wait_for(lock, wait, [&] { return !queue.empty(); });
    while (!queue.empty()) {
        Message message = queue.front();
        queue.pop_front();
        // Unlocked: the handler may show a message, and the threads may queue
        // the next hand-off as soon as it answers.
        lock.unlock();
        Handle(message);
        ++handled;
        lock.lock();
    }
    return handled;
}

void SimDriver::Handle(const Message& message)
{
    if (message.id == CFluidSimW::kFrameMessage) {
        if (onFrame && !onFrame(host)) {
            host.Stop();
            return;
        }
    } else if (message.id == CFluidSimW::kStepMessage) {
        if (onStep)
            onStep(host);
    }
    // A message with any other id gets here too and releases the waiting threads.
    host.Continue();
}
