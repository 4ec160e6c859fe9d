/*
 * Answers message boxes without a user and records each one. Both entry points turn null texts
 * into empty ones and meet in Show, which picks the answer, stores it with the box and returns it.
 * Tests or callers steer it through the queue and the refuse setting, all kept in one static Boxes
 * under its mutex.
 */
#include "platform/win/dialogs/MessageBox.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/win/WideText.h"

namespace {

struct Boxes {
    std::mutex mutex;
    std::deque<int> answers;
    std::vector<MessageBoxes::Shown> shown;
    bool refuseQuestions = false;
};

Boxes& TheBoxes()
{
    static Boxes boxes;
    return boxes;
}

int FirstButton(UINT type)
{
    // The low four bits choose the button set; the other flags, such as icons, must be masked off
    // before comparing.
    switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

int Show(HWND owner, std::string text, std::string caption, UINT type)
{
    Boxes& boxes = TheBoxes();
    std::lock_guard lock(boxes.mutex);
    const bool question = (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL;
    // This is only the fallback: a queued answer replaces it, even for a refused question, and is
    // not checked against the buttons of the type.
    int answer = question && boxes.refuseQuestions ? IDNO : FirstButton(type);
    if (!boxes.answers.empty()) {
        answer = boxes.answers.front();
        boxes.answers.pop_front();
    }
    boxes.shown.push_back({owner, std::move(text), std::move(caption), type, answer});
    return answer;
}

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    return Show(owner, text ? text : "", caption ? caption : "", type);
}

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    return Show(owner, win::WideToUtf8(text ? text : L""), win::WideToUtf8(caption ? caption : L""), type);
}

namespace MessageBoxes {

void QueueAnswer(int answer)
{
    std::lock_guard lock(TheBoxes().mutex);
    TheBoxes().answers.push_back(answer);
}

std::vector<Shown> TakeShown()
{
    std::lock_guard lock(TheBoxes().mutex);
    // Hands over the records and leaves an empty list in one step under the lock, so no box is
    // lost or reported twice.
    return std::exchange(TheBoxes().shown, {});
}

// The refuse setting outlives this call; only RefuseUnansweredQuestions changes it.
void Clear()
{
    std::lock_guard lock(TheBoxes().mutex);
    TheBoxes().answers.clear();
    TheBoxes().shown.clear();
}

void RefuseUnansweredQuestions(bool refuse)
{
    std::lock_guard lock(TheBoxes().mutex);
    TheBoxes().refuseQuestions = refuse;
}

}  // namespace MessageBoxes
