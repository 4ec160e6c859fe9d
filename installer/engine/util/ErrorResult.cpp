/*
 * Keeps errors as a linked chain of counted records, each with a place, a code and a message.
 * Create, Format and FromCode start a new chain in the handle they are given, while Push puts a
 * newer record in front. Copying a handle shares the head record and raises its count. Records are
 * allocated with nothrow new, so running out of memory while reporting an error raises no
 * exception.
 */
#include "installer/engine/util/ErrorResult.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/StrCopyN.h"

namespace {

ErrorEntry* NewEntry(const char* where, int code)
{
    ErrorEntry* e = new (std::nothrow) ErrorEntry;
    if (e) {
        e->where = where;
        e->code = code;
    }
    return e;
}

void FormatInto(ErrorEntry* e, const char* format, va_list args)
{
    if (format)
        std::vsnprintf(e->message, sizeof e->message, format, args);
}

void Unref(ErrorEntry* e)
{
    if (--e->refs == 0)
        delete e;
}

}  // namespace

const char* ErrorCodeText(int code)
{
    static const char* const texts[] = {
        "no error",      "cannot open file",       "error reading file", "error in file format",
        "cannot allocate memory", "format is not supported", "internal error",  "error writing file",
    };
    // Codes index the table directly: 7 gives "error writing file", while 8 and negative codes
    // fall outside it.
    if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof *texts))
        return "unknown error";
    return texts[code];
}

// Code 0 makes a record too, so IsEmpty is then false, whereas FromCode with 0 leaves the handle
// empty.
ErrorResult::ErrorResult(int code) : head(NewEntry(nullptr, code)) {}

ErrorResult::ErrorResult(const ErrorResult& other) : head(other.head)
{
    if (head)
        ++head->refs;
}

ErrorResult& ErrorResult::operator=(const ErrorResult& other)
{
    // Handles already on the same head are left alone; releasing first would cut the older records
    // off the chain they share.
    if (head != other.head) {
        Release();
        head = other.head;
        if (head)
            ++head->refs;
    }
    return *this;
}

void ErrorResult::Create(ErrorResult& out, const char* where, int code, const char* format, ...)
{
    // The record is made and formatted before out is released, so out keeps its former chain when
    // memory runs out.
    ErrorEntry* e = NewEntry(where, code);
    if (!e)
        return;
    va_list args;
    va_start(args, format);
    FormatInto(e, format, args);
    va_end(args);
    out.Release();
    out.head = e;
}

void ErrorResult::Format(ErrorResult& out, const char* where, int code, const char* format, ...)
{
    out.Release();
    char message[512] = {};
    va_list args;
    va_start(args, format);
    if (format)
        std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    out.PushLiteral(where, code, message);
}

void ErrorResult::FromCode(ErrorResult& out, int code)
{
    out.Release();
    if (code != 0)
        out.PushLiteral(nullptr, code, ErrorCodeText(code));
}

void ErrorResult::Push(const char* where, int code, const char* format, ...)
{
    ErrorEntry* e = NewEntry(where, code);
    if (!e)
        return;
    va_list args;
    va_start(args, format);
    FormatInto(e, format, args);
    va_end(args);
    // The new record takes over the handle's reference to the former head, so no count changes.
    e->next = head;
    head = e;
}

void ErrorResult::PushLiteral(const char* where, int code, const char* message)
{
    ErrorEntry* e = NewEntry(where, code);
    if (!e)
        return;
    StrCopyN(e->message, message, sizeof e->message);
    e->next = head;
    head = e;
}

int ErrorResult::GetCode(int n) const
{
    const ErrorEntry* e = head;
    // Stops at the wanted record or at the chain's end; an n of 0 or less gives the newest record.
    for (; e && n > 0; --n)
        e = e->next;
    return e ? e->code : 0;
}

void ErrorResult::ToText(char* buffer, int capacity) const
{
    if (!buffer || capacity <= 0)
        return;
    if (!head) {
        StrCopyN(buffer, "No error", capacity);
        return;
    }
    int used = 0;
    buffer[0] = 0;
    auto put = [&](const char* piece) {
        // StrCopyN counts the terminator, so one is taken off and the next piece overwrites it.
        // Once used reaches capacity - 1 the buffer is full and further pieces are dropped.
        if (used < capacity - 1)
            used += StrCopyN(buffer + used, piece, capacity - used) - 1;
    };
    for (const ErrorEntry* e = head; e; e = e->next) {
        if (e != head)
            put("\n");
        if (e->where) {
            put("[");
            put(e->where);
            put("] ");
        }
        put(e->message);
    }
}

void ErrorResult::Release()
{
    if (!head)
        return;
    // The older records are gathered first because Unref may delete a record, after which its next
    // could not be read. They are then released from the oldest on.
    std::vector<ErrorEntry*> older;
    for (ErrorEntry* e = head->next; e; e = e->next)
        older.push_back(e);
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
        (*it)->next = nullptr;
        Unref(*it);
    }
    // If another handle still holds the head, it must not keep a pointer to records released
    // above.
    head->next = nullptr;
    Unref(head);
    head = nullptr;
}
