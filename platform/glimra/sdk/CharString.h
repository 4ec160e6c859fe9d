#pragma once

#include <atomic>
#include <cstddef>

namespace GlimraUtils {

// Shared, reference-counted text: copies share one buffer and the last
// holder frees it. The count is atomic, so holders on different threads may
// copy and drop their copies at once.
class CharString {
public:
    CharString() = default;
    explicit CharString(const char* text);  // null or "" gives the empty string
    CharString(const char* text, size_t length);
    CharString(const CharString& other);
    CharString& operator=(const CharString& other);
    ~CharString() { Release(); }

    // The text, or null for the empty string.
    const char* ptr() const { return buffer ? buffer->text : nullptr; }
    bool empty() const { return buffer == nullptr; }
    size_t length() const { return buffer ? buffer->length : 0; }
    // Holders of this text, 0 for the empty string.
    int useCount() const { return buffer ? buffer->count.load() : 0; }

private:
    struct Buffer {
        std::atomic<int> count;
        size_t length;
        char text[1];
    };

    void Release();

    Buffer* buffer = nullptr;
};

}  // namespace GlimraUtils
