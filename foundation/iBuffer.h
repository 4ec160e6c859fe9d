#pragma once

#include <algorithm>
#include <climits>
#include <utility>

// Plain growable buffer: no comparison, no virtual table. It grows to the next
// multiple of its step above the needed count, or by doubling when the step is
// 0 or less, or to exactly the count on request. The storage never shrinks
// while the buffer lives and lowering the count destroys nothing; the
// characters of iString live in one of these.
template <typename T>
class iBuffer {
public:
    explicit iBuffer(int growStep) : growStep(growStep) {}
    ~iBuffer() { delete[] data; }

    iBuffer(const iBuffer&) = delete;
    iBuffer& operator=(const iBuffer&) = delete;

    // Sets the count to n, growing the storage first when n exceeds the
    // capacity. The old items are assigned into the new storage one by one;
    // items above the old count are left as the storage holds them.
    void SetCount(int n, bool exact = false)
    {
        n = std::max(n, 0);
        if (n > capacity)
            Grow(exact ? n : GrownCapacity(n));
        count = n;
    }

    // Adds one item and returns its address; the item is not initialised.
    T* NewItem()
    {
        SetCount(count + 1);
        return &data[count - 1];
    }

    void Append(const T& item)
    {
        T value = item;  // item may live in the storage that growing frees
        *NewItem() = std::move(value);
    }

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

    int Count() const { return count; }
    int Capacity() const { return capacity; }
    T* Data() { return data; }
    const T* Data() const { return data; }

private:
    int GrownCapacity(int n) const
    {
        if (growStep > 0) {
            long long stepped = (long long)n + growStep - n % growStep;
            return (int)std::min<long long>(stepped, INT_MAX);
        }
        if (capacity <= 0)
            return n;
        long long doubled = capacity;
        while (doubled < n)
            doubled *= 2;
        return (int)std::min<long long>(doubled, INT_MAX);
    }

    void Grow(int newCapacity)
    {
        T* fresh = new T[newCapacity];
        std::copy(data, data + count, fresh);
        delete[] data;
        data = fresh;
        capacity = newCapacity;
    }

    int count = 0;
    int growStep;
    int capacity = 0;
    T* data = nullptr;
};
