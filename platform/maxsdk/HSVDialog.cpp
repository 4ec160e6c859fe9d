/*
 * Answers requests for a colour picker from a queue instead of asking a user. Each request with a
 * colour to fill is noted for TakeShown and uses up one queued answer.
 */
#include "platform/maxsdk/sdk/HSVDialog.h"

#include <deque>
#include <utility>

namespace {

// The host's user-interface thread alone opens pickers.
struct Pickers {
    std::deque<std::optional<DWORD>> answers;
    std::vector<HSVDialogs::Shown> shown;
};

Pickers& ThePickers()
{
    static Pickers pickers;
    return pickers;
}

}  // namespace

int HSVDlg_Do(HWND owner, DWORD* colour, IPoint2*, HSVCallback* callback, const wchar_t* title)
{
    if (!colour)
        return 0;
    Pickers& pickers = ThePickers();
    // Noted before the answer is applied, so the entry holds the colour the picker opened with.
    pickers.shown.push_back({owner, *colour, title ? title : L"", callback != nullptr});
    std::optional<DWORD> answer;
    if (!pickers.answers.empty()) {
        answer = pickers.answers.front();
        pickers.answers.pop_front();
    }
    // An empty queue and a queued empty answer both act as a cancel, leaving the colour unchanged.
    if (!answer)
        return 0;
    *colour = *answer & 0xFFFFFF;
    return 1;
}

namespace HSVDialogs {

void QueueAnswer(std::optional<DWORD> colour)
{
    ThePickers().answers.push_back(colour);
}
std::vector<Shown> TakeShown()
{
    return std::exchange(ThePickers().shown, {});
}
void Clear()
{
    ThePickers().answers.clear();
    ThePickers().shown.clear();
}

}  // namespace HSVDialogs
