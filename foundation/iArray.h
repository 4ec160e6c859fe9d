#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// The list type of every subsystem. Items sit in raw storage and are relocated
// by byte copy (no copy constructor or destructor runs when the array grows),
// so an item type must stay valid when its bytes move: strings, nested arrays
// and handles do. Compare is the one virtual operation; subclasses override it
// to give Sort an order. There is no virtual destructor: an array is always
// destroyed through its own type and a subclass adds nothing to destroy.
template <typename T>
class iArray {
    static_assert(alignof(T) <= alignof(std::max_align_t), "raw storage comes from malloc");

public:
    // Reserves capacity items (none constructed); growDivisor sets the growth
    // rule of SetCount and is at least 1.
    explicit iArray(int capacity = 0, int growDivisor = 4) : growDivisor(std::max(growDivisor, 1))
    {
        data = Allocate(capacity);
        this->capacity = data ? capacity : 0;
    }

    iArray(const iArray& other) : growDivisor(4) { AssignItems(other); }

    iArray& operator=(const iArray& other)
    {
        if (this != &other)
            AssignItems(other);
        return *this;
    }

    ~iArray() { Free(); }

    // True when item a must be placed after item b. The base keeps any order.
    virtual bool Compare(const T*, const T*) const { return false; }

    // Destroys the items and frees the storage; the array stays usable.
    void Free()
    {
        SetCount(0);
        std::free(data);
        data = nullptr;
        capacity = 0;
    }

    // Shrinking destroys items n..count-1 and keeps the storage. Growing past
    // the capacity reallocates to n when exact, else to n + max(n / growDivisor, 8),
    // moving the old items by byte copy; every new item is copy-constructed
    // from *fill when given, else default-constructed.
    void SetCount(int n, const T* fill = nullptr, bool exact = false)
    {
        n = std::max(n, 0);
        if (n < count) {
            Destroy(data + n, data + count);
            count = n;
        } else if (n > count)
            ConstructUpTo(n, fill, exact);
    }

    // Empties an array that is refilled often, allocating capacity items only
    // when there is no storage yet.
    void Reset(int capacity)
    {
        if (!data) {
            data = Allocate(capacity);
            this->capacity = data ? capacity : 0;
        }
        SetCount(0);
    }

    // Returns the new count.
    int Append(const T& item)
    {
        SetCount(count + 1, &item);
        return count;
    }

    // Adds one default-constructed item and returns its address.
    T* AddItem()
    {
        SetCount(count + 1);
        return Last();
    }

    void AppendArray(const iArray& other)
    {
        int added = other.count;  // other may be this array
        if (added == 0)
            return;
        int old = count;
        SetCount(old + added);
        for (int i = 0; i < added; ++i)
            data[old + i] = other.data[i];
    }

    // Removes and returns the last item; an empty array gives a default item.
    T Pop()
    {
        if (count == 0)
            return T();
        T item = std::move(data[count - 1]);
        SetCount(count - 1);
        return item;
    }

    T* Last() { return data + count - 1; }
    const T* Last() const { return data + count - 1; }
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

    // Removes n items from index. With keepOrder the items behind the gap
    // move down in order; without it the last items fill the gap.
    void Remove(int index, int n, bool keepOrder)
    {
        if (index < 0 || index >= count || n <= 0)
            return;
        n = std::min(n, count - index);
        Destroy(data + index, data + index + n);
        int behind = count - index - n;
        if (keepOrder)
            MoveBytes(data + index, data + index + n, behind);
        else {
            int filled = std::min(n, behind);  // only items behind the gap may fill it
            MoveBytes(data + index, data + count - filled, filled);
        }
        count -= n;
    }

    // When more than bound items are unused, reallocates to exactly count
    // items and returns count; otherwise returns the unused number.
    int Shrink(int bound)
    {
        int unused = capacity - count;
        if (unused <= bound)
            return unused;
        RawStorage old(Relocate(count));
        return count;
    }

    // Sorts n items from start by Compare (n = 0: all items from start).
    // Runs of up to 6 items use an exchange sort; longer runs a merge sort
    // through scratch (n items, allocated here when not given), which keeps
    // equal items of the two halves in order.
    void Sort(int start = 0, int n = 0, T* scratch = nullptr)
    {
        if (n == 0)
            n = count - start;
        if (start < 0 || n < 2 || n > count - start)
            return;
        RawStorage own;
        if (!scratch && n > exchangeSortLimit) {
            own.reset(Allocate(n));
            scratch = static_cast<T*>(own.get());
        }
        SortRun(data + start, n, scratch);
    }

    // Exchanges the items and storage of two arrays; no item is copied.
    void Swap(iArray& other)
    {
        std::swap(data, other.data);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
        std::swap(growDivisor, other.growDivisor);
    }

    int Count() const { return count; }
    int Capacity() const { return capacity; }
    int GrowDivisor() const { return growDivisor; }
    T* Data() { return data; }
    const T* Data() const { return data; }

private:
    struct FreeRaw {
        void operator()(void* p) const { std::free(p); }
    };
    using RawStorage = std::unique_ptr<void, FreeRaw>;

    static constexpr int exchangeSortLimit = 6;

    static T* Allocate(int n)
    {
        if (n <= 0)
            return nullptr;
        void* p = std::malloc(std::size_t(n) * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    static void Destroy(T* first, T* last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (; first != last; ++first)
                first->T::~T();  // exactly T: an array never holds subclasses of its item type
    }

    static void MoveBytes(T* to, const T* from, std::ptrdiff_t n)
    {
        if (n > 0)
            std::memmove(static_cast<void*>(to), static_cast<const void*>(from), std::size_t(n) * sizeof(T));
    }

    static void SwapBytes(T* a, T* b)
    {
        alignas(T) unsigned char held[sizeof(T)];
        std::memcpy(held, static_cast<const void*>(a), sizeof(T));
        MoveBytes(a, b, 1);
        std::memcpy(static_cast<void*>(b), held, sizeof(T));
    }

    int GrownCapacity(int n) const
    {
        long long grown = (long long)n + std::max(n / growDivisor, 8);
        return (int)std::min<long long>(grown, INT_MAX);
    }

    // Moves the items into new storage and returns the old one for freeing.
    void* Relocate(int newCapacity)
    {
        T* fresh = Allocate(newCapacity);
        MoveBytes(fresh, data, count);
        std::swap(data, fresh);
        capacity = newCapacity;
        return fresh;
    }

    // Counts each new item once it exists, so a throwing constructor leaves a
    // consistent array.
    void ConstructUpTo(int n, const T* fill, bool exact)
    {
        // fill may point into the old storage: it is freed only after the new items exist
        RawStorage old(n > capacity ? Relocate(exact ? n : GrownCapacity(n)) : nullptr);
        for (; count < n; ++count)
            if (fill)
                ::new (static_cast<void*>(data + count)) T(*fill);
            else
                ::new (static_cast<void*>(data + count)) T;
    }

    void AssignItems(const iArray& other)
    {
        SetCount(other.count);
        for (int i = 0; i < count; ++i)
            data[i] = other.data[i];
    }

    void SortRun(T* items, int n, T* scratch)
    {
        if (n <= exchangeSortLimit) {
            ExchangeSort(items, n);
            return;
        }
        int half = n / 2;
        SortRun(items, half, scratch);
        SortRun(items + half, n - half, scratch + half);
        Merge(items, half, n, scratch);
        MoveBytes(items, scratch, n);
    }

    void ExchangeSort(T* items, int n)
    {
        for (int i = 0; i + 1 < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (Compare(items + i, items + j))
                    SwapBytes(items + i, items + j);
    }

    // Merges the sorted halves [0, half) and [half, n) into out; on a tie the
    // left item goes first.
    void Merge(const T* items, int half, int n, T* out) const
    {
        const T* left = items;
        const T* right = items + half;
        const T* leftEnd = right;
        const T* rightEnd = items + n;
        while (left < leftEnd && right < rightEnd)
            MoveBytes(out++, Compare(left, right) ? right++ : left++, 1);
        MoveBytes(out, left, leftEnd - left);
        MoveBytes(out + (leftEnd - left), right, rightEnd - right);
    }

    int count = 0;
    int capacity = 0;
    int growDivisor;
    T* data = nullptr;
};
