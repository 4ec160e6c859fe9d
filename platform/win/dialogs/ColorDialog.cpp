/*
 * Answers colour dialogs from a queue and keeps a record of each one. QueueAnswer fills the queue,
 * ChooseColorW takes one answer per dialog and adds a record, and TakeShown hands the records over
 * and empties the list. All of them share one static Dialogs under its mutex.
 */
#include "platform/win/dialogs/ColorDialog.h"

#include <deque>
#include <mutex>
#include <utility>

namespace {

struct Dialogs {
    std::mutex mutex;
    std::deque<std::optional<uint32_t>> answers;
    std::vector<ColorDialogs::Shown> shown;
};

Dialogs& TheDialogs()
{
    static Dialogs dialogs;
    return dialogs;
}

}  // namespace

BOOL ChooseColorW(CHOOSECOLORW* request)
{
    // A request refused here uses up no answer and leaves no record.
    if (!request || !request->lpCustColors)
        return 0;
    Dialogs& dialogs = TheDialogs();
    std::lock_guard lock(dialogs.mutex);
    std::optional<uint32_t> answer;
    if (!dialogs.answers.empty()) {
        // The front may itself be nullopt, a queued cancel, and is used up like a colour.
        answer = dialogs.answers.front();
        dialogs.answers.pop_front();
    }
    uint32_t initial = request->Flags & CC_RGBINIT ? request->rgbResult : 0;
    dialogs.shown.push_back({request->hwndOwner, initial, request->Flags, answer ? 1 : 0});
    // Keeps the three colour bytes only: 0xFF112233 is returned as 0x112233.
    if (answer)
        request->rgbResult = *answer & 0xFFFFFF;
    return answer ? 1 : 0;
}

namespace ColorDialogs {

void QueueAnswer(std::optional<uint32_t> colour)
{
    Dialogs& dialogs = TheDialogs();
    std::lock_guard lock(dialogs.mutex);
    dialogs.answers.push_back(colour);
}

std::vector<Shown> TakeShown()
{
    Dialogs& dialogs = TheDialogs();
    std::lock_guard lock(dialogs.mutex);
    return std::exchange(dialogs.shown, {});
}

void Clear()
{
    Dialogs& dialogs = TheDialogs();
    std::lock_guard lock(dialogs.mutex);
    dialogs.answers.clear();
    dialogs.shown.clear();
}

}  // namespace ColorDialogs
