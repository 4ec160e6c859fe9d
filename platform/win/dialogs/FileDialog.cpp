/*
 * Answers open and save dialogs from one shared queue, in the order the answers were queued. Both
 * entry points go through Answer, which takes the next path, completes its extension, copies it
 * out if it fits and records the dialog. The queue and the records live in one static Dialogs, and
 * each access holds its mutex.
 */
#include "platform/win/dialogs/FileDialog.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace {

struct Dialogs {
    std::mutex mutex;
    std::deque<std::optional<std::wstring>> answers;
    std::vector<FileDialogs::Shown> shown;
};

Dialogs& TheDialogs()
{
    static Dialogs dialogs;
    return dialogs;
}

// Each step skips a string and its null, and the empty string at the end stops the walk:
// "Text\0*.txt\0\0" gives "Text" and "*.txt". A null filter gives an empty list.
std::vector<std::wstring> FilterStrings(const wchar_t* filter)
{
    std::vector<std::wstring> out;
    for (const wchar_t* p = filter; p && *p; p += out.back().size() + 1)
        out.emplace_back(p);
    return out;
}

void AddDefaultExtension(std::wstring& path, const wchar_t* extension)
{
    // The dot is looked for after the last separator only, so "/a.b/c" with "txt" becomes
    // "/a.b/c.txt", while "/a/c.d" stays.
    const size_t name = path.find_last_of(L"/\\");
    if (extension && *extension && path.find(L'.', name == std::wstring::npos ? 0 : name + 1) == std::wstring::npos)
        path += L'.' + std::wstring(extension);
}

BOOL Answer(bool open, OPENFILENAMEW* request)
{
    if (!request)
        return 0;
    Dialogs& dialogs = TheDialogs();
    std::lock_guard lock(dialogs.mutex);
    std::optional<std::wstring> answer;
    if (!dialogs.answers.empty()) {
        answer = std::move(dialogs.answers.front());
        dialogs.answers.pop_front();
    }
    // Must come before the size test, since the added extension counts towards the length.
    if (answer)
        AddDefaultExtension(*answer, request->lpstrDefExt);
    // Strictly less leaves room for the null: an nMaxFile of 10 takes at most 9 characters.
    const bool fits = answer && request->lpstrFile && answer->size() < request->nMaxFile;
    if (fits) {
        std::copy(answer->begin(), answer->end(), request->lpstrFile);
        request->lpstrFile[answer->size()] = 0;
    }
    // Recorded whatever the outcome; a path that did not fit is used up and shows a result of 0,
    // just like a cancel.
    dialogs.shown.push_back({open, request->hwndOwner, FilterStrings(request->lpstrFilter),
                             request->lpstrInitialDir ? request->lpstrInitialDir : L"", request->nMaxFile,
                             fits ? 1 : 0, request->lpstrDefExt ? request->lpstrDefExt : L""});
    return fits ? 1 : 0;
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* request) { return Answer(true, request); }
BOOL GetSaveFileNameW(OPENFILENAMEW* request) { return Answer(false, request); }

namespace FileDialogs {

void QueueAnswer(std::optional<std::wstring> path)
{
    Dialogs& dialogs = TheDialogs();
    std::lock_guard lock(dialogs.mutex);
    dialogs.answers.push_back(std::move(path));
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

}  // namespace FileDialogs
