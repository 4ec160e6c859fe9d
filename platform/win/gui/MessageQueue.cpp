/*
 * Gives each thread a queue and builds sending, posting, timers and key input on it. SendMessageW
 * calls the procedure directly on the window's own thread; otherwise it queues the message there
 * and waits in AwaitReply, while the receiving thread runs it from DeliverSent. GetMessageW loops
 * over DeliverSent, Peek and Wait, with posted messages first, then keys, paints and timers. Each
 * queue's mutex guards its lists and its generation counter, which tells Wait whether something
 * changed since the last Peek. Window procedures run with no queue lock held, so they may send and
 * post freely.
 */
#include "platform/win/gui/MessageQueue.h"

#include <algorithm>

#include "platform/win/gui/VirtualClock.h"
#include "platform/win/gui/Window.h"
#include "platform/win/gui/WindowTable.h"

namespace {

struct QueueList {
    std::mutex mutex;
    // Weak references, so the list does not keep a queue alive after its thread has ended.
    std::vector<std::weak_ptr<ThreadQueue>> queues;
};

QueueList& Queues()
{
    static QueueList list;
    return list;
}

// Both bounds 0 means no filter; otherwise both ends are included.
bool InRange(UINT message, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (message >= lo && message <= hi); }

MSG Stamped(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT pt;
    GetCursorPos(&pt);
    return MSG{hwnd, message, wParam, lParam, GetTickCount(), pt};
}

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = WindowTable::Find(hwnd);
    // The window may have gone since the message was queued; the result is then 0.
    if (!w)
        return 0;
    return CallWindowProcW(w->proc, hwnd, message, wParam, lParam);
}

}  // namespace

std::shared_ptr<ThreadQueue> ThreadQueue::Current()
{
    // The queue records the id of the thread that constructs it, so it must be made here, on its
    // own thread. Each new queue also clears expired entries from the list.
    thread_local std::shared_ptr<ThreadQueue> mine = [] {
        auto q = std::make_shared<ThreadQueue>();
        std::lock_guard lock(Queues().mutex);
        std::erase_if(Queues().queues, [](auto& w) { return w.expired(); });
        Queues().queues.push_back(q);
        return q;
    }();
    return mine;
}

void ThreadQueue::WakeAll()
{
    // Strong references are collected under the list lock and touched after it is released, so the
    // list lock and a queue's lock are never held together here.
    std::vector<std::shared_ptr<ThreadQueue>> live;
    {
        std::lock_guard lock(Queues().mutex);
        for (auto& w : Queues().queues)
            if (auto q = w.lock())
                live.push_back(q);
    }
    for (auto& q : live)
        q->Touch();
}

void ThreadQueue::Changed()
{
    // Needs the queue's mutex: a change made without it could slip between a waiter's check and
    // its sleep, and the wake-up would be lost.
    ++generation;
    arrived.notify_all();
}

void ThreadQueue::Touch()
{
    std::lock_guard lock(mutex);
    Changed();
}

void ThreadQueue::Post(const MSG& msg)
{
    std::lock_guard lock(mutex);
    posted.push_back(msg);
    Changed();
}

void ThreadQueue::PushSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::shared_ptr<Reply> reply)
{
    std::lock_guard lock(mutex);
    sent.push_back({hwnd, message, wParam, lParam, std::move(reply)});
    Changed();
}

bool ThreadQueue::DeliverSent()
{
    bool any = false;
    for (;;) {
        Sent item;
        {
            std::lock_guard lock(mutex);
            if (sent.empty())
                return any;
            // Taken off the queue before the call, because the procedure may itself send a message
            // and re-enter DeliverSent.
            item = std::move(sent.front());
            sent.pop_front();
        }
        any = true;
        LRESULT result = CallProc(item.hwnd, item.message, item.wParam, item.lParam);
        if (item.reply) {
            auto& sender = *item.reply->sender;
            // The reply is guarded by the sender's mutex, not this queue's, since AwaitReply tests
            // done under that one. A vanished window still gets its reply, so the sender does not
            // hang on it.
            std::lock_guard lock(sender.mutex);
            item.reply->result = result;
            item.reply->done = true;
            sender.Changed();
        }
    }
}

LRESULT ThreadQueue::AwaitReply(const std::shared_ptr<Reply>& reply)
{
    // Must run on the reply's sender queue. Each pass first runs what was sent here, then sleeps
    // until the reply or another sent message comes.
    for (;;) {
        DeliverSent();
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return reply->done || !sent.empty(); });
        if (reply->done)
            return reply->result;
    }
}

bool ThreadQueue::Peek(MSG& out, HWND filter, UINT lo, UINT hi, bool remove)
{
    {
        std::lock_guard lock(mutex);
        // Noted before the search, so anything that arrives during it makes the next Wait return
        // at once.
        seen = generation;
    }
    if (PeekPosted(out, filter, lo, hi, remove) || PeekKey(out, filter, lo, hi, remove))
        return true;
    // A paint is not stored in the queue: it is found again on every Peek, whatever remove says,
    // until the window is no longer invalid.
    if (InRange(WM_PAINT, lo, hi))
        if (HWND h = WindowTable::FindInvalid(this, filter)) {
            out = Stamped(h, WM_PAINT, 0, 0);
            return true;
        }
    return PeekTimer(out, filter, lo, hi, remove);
}

bool ThreadQueue::PeekPosted(MSG& out, HWND filter, UINT lo, UINT hi, bool remove)
{
    std::lock_guard lock(mutex);
    auto it = std::find_if(posted.begin(), posted.end(), [&](const MSG& m) {
        // WM_QUIT gets past a window filter but not past a message range that excludes it.
        return (!filter || m.hwnd == filter || m.message == WM_QUIT) && InRange(m.message, lo, hi);
    });
    if (it == posted.end())
        return false;
    out = *it;
    if (remove)
        posted.erase(it);
    return true;
}

void ThreadQueue::PushKey(int vk)
{
    std::lock_guard lock(mutex);
    keys.push_back(vk);
    Changed();
}

bool ThreadQueue::PeekKey(MSG& out, HWND filter, UINT lo, UINT hi, bool remove)
{
    // With no focus, or a filter for another window, the key stays queued for a later call.
    HWND target = GetFocus();
    if (!target || (filter && filter != target) || !InRange(WM_KEYDOWN, lo, hi))
        return false;
    std::unique_lock lock(mutex);
    if (keys.empty())
        return false;
    int vk = keys.front();
    if (remove)
        keys.pop_front();
    lock.unlock();
    out = Stamped(target, WM_KEYDOWN, WPARAM(vk), 1);
    return true;
}

bool ThreadQueue::PeekTimer(MSG& out, HWND filter, UINT lo, UINT hi, bool remove)
{
    if (!InRange(WM_TIMER, lo, hi))
        return false;
    uint64_t now = VirtualClock::NowMs();
    std::unique_lock lock(mutex);
    Timer* next = nullptr;
    // Picks the due timer that has waited longest; on a tie the earlier entry in the list wins.
    for (Timer& t : timers)
        if (t.due <= now && (!filter || t.hwnd == filter) && (!next || t.due < next->due))
            next = &t;
    if (!next)
        return false;
    HWND hwnd = next->hwnd;
    uintptr_t id = next->id;
    // Counted from now, not from the old due time, so missed ticks do not pile up: due 100,
    // interval 10, taken at 135 gives one message and a next due time of 145.
    if (remove)
        next->due = now + std::max<UINT>(next->interval, 1);
    lock.unlock();
    out = Stamped(hwnd, WM_TIMER, id, 0);
    return true;
}

void ThreadQueue::Wait()
{
    std::unique_lock lock(mutex);
    // Sent messages count as well, since Peek does not look at them. The caller must search again
    // afterwards, because a change need not be a message it wants.
    arrived.wait(lock, [&] { return generation != seen || !sent.empty(); });
}

void ThreadQueue::SetTimer(HWND hwnd, uintptr_t id, UINT ms)
{
    std::lock_guard lock(mutex);
    // At least 1 ms ahead, so a zero interval cannot be due while the clock stands still. No
    // wake-up is needed: the timer cannot be found until the clock moves, and WakeAll announces
    // that.
    uint64_t due = VirtualClock::NowMs() + std::max<UINT>(ms, 1);
    for (Timer& t : timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = ms;
            t.due = due;
            return;
        }
    timers.push_back({hwnd, id, ms, due});
}

bool ThreadQueue::KillTimer(HWND hwnd, uintptr_t id)
{
    std::lock_guard lock(mutex);
    return std::erase_if(timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

void ThreadQueue::KillTimers(HWND hwnd)
{
    std::lock_guard lock(mutex);
    std::erase_if(timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    if (w->owner->IsCurrent())
        return CallWindowProcW(w->proc, hwnd, message, wParam, lParam);
    // Shared by both threads, so it outlives whichever lets go of it first.
    auto reply = std::make_shared<ThreadQueue::Reply>();
    reply->sender = ThreadQueue::Current();
    w->owner->PushSent(hwnd, message, wParam, lParam, reply);
    return reply->sender->AwaitReply(reply);
}

BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    if (w->owner->IsCurrent())
        CallWindowProcW(w->proc, hwnd, message, wParam, lParam);
    else
        w->owner->PushSent(hwnd, message, wParam, lParam, nullptr);
    return 1;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd) {
        ThreadQueue::Current()->Post(Stamped(nullptr, message, wParam, lParam));
        return 1;
    }
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    w->owner->Post(Stamped(hwnd, message, wParam, lParam));
    return 1;
}

void PostQuitMessage(int exitCode) { PostMessageW(nullptr, WM_QUIT, WPARAM(exitCode), 0); }

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi)
{
    // Checked once, on entry. As -1 is also true, a loop that tests only for nonzero would carry
    // on.
    if (hwnd && !IsWindow(hwnd))
        return -1;
    auto q = ThreadQueue::Current();
    for (;;) {
        q->DeliverSent();
        if (q->Peek(*msg, hwnd, lo, hi, true))
            return msg->message != WM_QUIT;
        q->Wait();
    }
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT removeFlags)
{
    auto q = ThreadQueue::Current();
    q->DeliverSent();
    return q->Peek(*msg, hwnd, lo, hi, (removeFlags & PM_REMOVE) != 0);
}

LRESULT DispatchMessageW(const MSG* msg)
{
    // Messages posted to the thread have no window, so there is no procedure to call.
    if (!msg || !msg->hwnd)
        return 0;
    LRESULT r = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // A paint the procedure left unanswered would come back at once.
    if (msg->message == WM_PAINT)
        ValidateRect(msg->hwnd, nullptr);
    return r;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN)
        return 0;
    int vk = int(msg->wParam);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    wchar_t ch = 0;
    // Key codes for letters equal their capitals: 0x41 gives 'A' with shift and 'a' without.
    // Digits ignore shift.
    if (vk >= 'A' && vk <= 'Z')
        ch = shift ? wchar_t(vk) : wchar_t(vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE)
        ch = wchar_t(vk);
    else if (vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE || vk == VK_TAB)
        ch = wchar_t(vk);
    else if (vk == 0xBE)  // the full stop key
        ch = L'.';
    else if (vk == 0xBD)
        ch = L'-';
    if (!ch)
        return 0;
    // Posted messages come before keys, so this character is read before the next key press in the
    // queue.
    PostMessageW(msg->hwnd, WM_CHAR, WPARAM(ch), msg->lParam);
    return 1;
}

BOOL WaitMessage()
{
    auto q = ThreadQueue::Current();
    q->Wait();
    return 1;
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT ms, void*)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    // The timer goes to the window's own queue, so its messages arrive there whichever thread sets
    // it.
    w->owner->SetTimer(hwnd, id, ms);
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, uintptr_t id)
{
    auto w = WindowTable::Find(hwnd);
    return w && w->owner->KillTimer(hwnd, id);
}
