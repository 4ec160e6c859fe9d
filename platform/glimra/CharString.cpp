/*
 * Holds text in one malloc'ed block together with its length and a reference count; copies share
 * the block, and the last holder frees it.
 */
#include "platform/glimra/sdk/CharString.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace GlimraUtils {

CharString::CharString(const char* text) : CharString(text, text ? std::strlen(text) : 0) {}

CharString::CharString(const char* text, size_t length)
{
    if (!text || length == 0)
        return;
    // One extra byte for the terminator: "abc" takes the header plus 4.
    void* memory = std::malloc(offsetof(Buffer, text) + length + 1);
    if (!memory)
        return;  // an unaffordable text stays empty rather than failing its owner
    buffer = new (memory) Buffer;
    buffer->count.store(1);
    buffer->length = length;
    std::memcpy(buffer->text, text, length);
    buffer->text[length] = '\0';
}

CharString::CharString(const CharString& other) : buffer(other.buffer)
{
    if (buffer)
        buffer->count.fetch_add(1);
}

CharString& CharString::operator=(const CharString& other)
{
    if (other.buffer)
        other.buffer->count.fetch_add(1);
    Release();
    buffer = other.buffer;
    return *this;
}

void CharString::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    // Placement new calls for an explicit destructor before free.
    if (buffer && buffer->count.fetch_sub(1) == 1) {
        buffer->~Buffer();
        std::free(buffer);
    }
    buffer = nullptr;
}

}  // namespace GlimraUtils
