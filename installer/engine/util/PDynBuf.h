#pragma once

// Growable byte buffer without a terminator.
class PDynBuf {
public:
    PDynBuf() = default;
    virtual ~PDynBuf();
    PDynBuf(const PDynBuf&) = delete;
    PDynBuf& operator=(const PDynBuf&) = delete;

    // Grows by n + 2048 bytes when full; returns the new length.
    int Append(const char* bytes, int n);
    void Clear() { length = 0; }
    const char* Data() const { return data; }
    int Length() const { return length; }

private:
    char* data = nullptr;
    int capacity = 0;
    int length = 0;
};
