#pragma once

namespace GlimraUtils {

// One record of a chain of errors handed to ProgressCallback::PrintErrors.
struct ErrorChain {
    const char* source;  // may be null
    const char* text;
    const ErrorChain* next;
};

// The progress and message interface handed to long operations. The display
// operations are the implementer's; the message helpers format their text
// (at most 511 characters) and pass it to Message with their level.
class ProgressCallback {
public:
    virtual ~ProgressCallback() = default;

    virtual void SetTotal(int total) = 0;
    virtual void SetProgress(int progress) = 0;
    virtual void SetText(const char* text) = 0;
    // Non-zero once the user asked to stop.
    virtual int GetAbort() = 0;
    // Asks the operation to stop (non-zero) or takes the request back; a
    // callback without a stop of its own keeps its answer.
    virtual void SetAbort(int) {}
    // True when a waiting caller should call Update while it waits.
    virtual bool WantsUpdates() = 0;
    // Keeps the display alive.
    virtual void Update() = 0;

    virtual void InfoText(const char* text);
    // The message sink; the first argument is 0 in every call. Does nothing
    // unless overridden.
    virtual void Message(int, int level, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    virtual void BeginThreads() {}
    virtual void EndThreads() {}
    virtual void Begin() {}
    virtual void End() {}
    virtual void Detail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    virtual void Warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // "No error" for a null chain, else "[source] text" per record, one a line.
    virtual void PrintErrors(const ErrorChain* errors);
    virtual void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    virtual void Info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    static constexpr int kLevelError = 9998;
    static constexpr int kLevelWarning = 19998;
    static constexpr int kLevelInfo = 20000;
    static constexpr int kLevelDetail = 39998;
};

}  // namespace GlimraUtils
