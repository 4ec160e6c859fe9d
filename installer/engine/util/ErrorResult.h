#pragma once

// One record of an error chain.
struct ErrorEntry {
    const char* where = nullptr;  // not owned
    char message[512] = {};
    int code = 0;
    ErrorEntry* next = nullptr;  // the next older record
    int refs = 1;
};

// The standard text of a generic code ("unknown error" for others).
const char* ErrorCodeText(int code);

// Handle to a chain of error records, newest first; empty means no error.
// Only the newest record is ever shared between handles.
class ErrorResult {
public:
    ErrorResult() = default;
    explicit ErrorResult(int code);  // one record with an empty message
    ErrorResult(const ErrorResult& other);
    ErrorResult& operator=(const ErrorResult& other);
    ~ErrorResult() { Release(); }

    static void Create(ErrorResult& out, const char* where, int code, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Formats once and stores the result literally, so a '%' in it stays.
    static void Format(ErrorResult& out, const char* where, int code, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    static void FromCode(ErrorResult& out, int code);

    // Puts a record of the caller's context in front of the chain.
    void Push(const char* where, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));

    bool IsEmpty() const { return !head; }
    // The code of the n-th record from the newest; 0 past the chain's end.
    int GetCode(int n = 0) const;
    // "No error", or one line per record from the newest: "[where] message".
    // Cut to the buffer, which stays terminated.
    void ToText(char* buffer, int capacity) const;

    // Releases the older records of the chain, even when the newest one is
    // still shared, then the newest; the handle becomes empty.
    void Release();

private:
    void PushLiteral(const char* where, int code, const char* message);

    ErrorEntry* head = nullptr;
};
