#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/gui/WinTypes.h"

// One message queue per thread. A window belongs to the thread that created
// it; messages sent to it from another thread are queued to that thread and
// run there, in the order each sender sent them, when it next asks for
// messages. Posted messages follow, then paints, then timers.
class ThreadQueue {
public:
    // The calling thread's queue, made on first use.
    static std::shared_ptr<ThreadQueue> Current();
    // Wakes every waiting thread (the clock moved).
    static void WakeAll();

    bool IsCurrent() const { return thread == std::this_thread::get_id(); }

    void Post(const MSG& msg);
    // Queues a message sent from another thread; a null reply is a
    // notification nobody waits for.
    struct Reply;
    void PushSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::shared_ptr<Reply> reply);
    // Runs the messages other threads sent here; true when there were any.
    bool DeliverSent();
    // The next posted, paint or timer message for the filter.
    bool Peek(MSG& out, HWND filter, UINT lo, UINT hi, bool remove);
    // Blocks until something arrives that the last Peek has not seen.
    void Wait();
    // Blocks until the reply is in, running messages sent to this thread
    // meanwhile so two threads sending to each other cannot deadlock.
    LRESULT AwaitReply(const std::shared_ptr<Reply>& reply);
    // Something a Peek could now find (a window became invalid).
    void Touch();

    // A key press from the keyboard: delivered as WM_KEYDOWN to the window
    // that has the focus when it is taken, after the posted messages.
    void PushKey(int vk);

    void SetTimer(HWND hwnd, uintptr_t id, UINT ms);
    bool KillTimer(HWND hwnd, uintptr_t id);
    void KillTimers(HWND hwnd);

    struct Reply {
        std::shared_ptr<ThreadQueue> sender;
        bool done = false;
        LRESULT result = 0;
    };

private:
    struct Sent {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::shared_ptr<Reply> reply;
    };
    struct Timer {
        HWND hwnd;
        uintptr_t id;
        UINT interval;
        uint64_t due;
    };

    bool PeekPosted(MSG& out, HWND filter, UINT lo, UINT hi, bool remove);
    bool PeekKey(MSG& out, HWND filter, UINT lo, UINT hi, bool remove);
    bool PeekTimer(MSG& out, HWND filter, UINT lo, UINT hi, bool remove);
    void Changed();  // with the lock held

    std::thread::id thread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<MSG> posted;
    std::deque<Sent> sent;
    std::deque<int> keys;
    std::vector<Timer> timers;
    uint64_t generation = 0;
    uint64_t seen = 0;
};

// Runs the window procedure at once on the window's own thread; from another
// thread it waits until that thread has run it.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessageW on the window's thread; from another thread it queues the
// message there and returns at once.
BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message to the window's thread (a null window: this thread).
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for the next message; 0 for WM_QUIT, -1 for a window that is not there.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT removeFlags);
LRESULT DispatchMessageW(const MSG* msg);
// Key presses of printable keys, Enter, Backspace and Escape post WM_CHAR.
BOOL TranslateMessage(const MSG* msg);
BOOL WaitMessage();

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT ms, void* callback);
BOOL KillTimer(HWND hwnd, uintptr_t id);

inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
inline BOOL SendNotifyMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendNotifyMessageW(h, m, w, l); }
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageW(h, m, w, l); }
inline BOOL GetMessage(MSG* msg, HWND h, UINT lo, UINT hi) { return GetMessageW(msg, h, lo, hi); }
inline BOOL PeekMessage(MSG* msg, HWND h, UINT lo, UINT hi, UINT r) { return PeekMessageW(msg, h, lo, hi, r); }
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageW(msg); }
