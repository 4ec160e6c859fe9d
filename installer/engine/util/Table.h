#pragma once

#include <utility>

namespace InstallerUtils {

// Growable array. All capacity slots are constructed when the storage is
// made and destroyed when it is freed; lowering the count keeps the slots
// beyond it constructed, with their contents.
template <typename T, int DefaultGrowth = -1>
class Table {
public:
    explicit Table(int growthStep = DefaultGrowth) : growth(growthStep) {}
    ~Table() { Free(); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    int Count() const { return count; }
    int Capacity() const { return capacity; }
    T* At(int index) { return &storage[index]; }
    const T* At(int index) const { return &storage[index]; }

    void SetCount(int n, bool exact)
    {
        if (n > capacity)
            Grow(GrownCapacity(n, exact));
        count = n;
    }
    // The new last slot keeps whatever it held before.
    T* AddNew()
    {
        SetCount(count + 1, false);
        return At(count - 1);
    }
    void Append(const T& element) { *AddNew() = element; }
    void Free()
    {
        delete[] storage;
        storage = nullptr;
        count = capacity = 0;
    }

private:
    // Step > 0: the next multiple of the step above n; otherwise doubling.
    int GrownCapacity(int n, bool exact) const
    {
        if (exact)
            return n;
        if (growth > 0)
            return n + growth - n % growth;
        if (capacity > 0) {
            int c = capacity;
            while (c < n)
                c *= 2;
            return c;
        }
        return n;
    }
    void Grow(int newCapacity)
    {
        T* fresh = new T[newCapacity];
        for (int i = 0; i < count; ++i)
            fresh[i] = std::move(storage[i]);
        delete[] storage;
        storage = fresh;
        capacity = newCapacity;
    }

    int count = 0;
    int growth;
    int capacity = 0;
    T* storage = nullptr;
};

}  // namespace InstallerUtils
