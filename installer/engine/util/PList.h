#pragma once

// The engine's growable list: appending copies the element into the next
// slot and, when the list is full, first grows the capacity by the step or
// by the capacity, whichever is more (new zeroed storage, the old elements
// copied over), so n appends copy O(n) elements.
template <typename T>
class PList {
public:
    explicit PList(int growthStep = 16) : growth(growthStep > 0 ? growthStep : 1) {}
    virtual ~PList() { delete[] storage; }
    PList(const PList&) = delete;
    PList& operator=(const PList&) = delete;

    virtual T* Data() { return storage; }
    virtual int Count() const { return count; }

    const T& operator[](int index) const { return storage[index]; }
    T& operator[](int index) { return storage[index]; }

    void Append(const T& element)
    {
        if (count == capacity)
            Grow();
        storage[count++] = element;
    }

private:
    void Grow()
    {
        const int grown = capacity + (capacity > growth ? capacity : growth);
        T* fresh = new T[grown]();
        for (int i = 0; i < count; ++i)
            fresh[i] = storage[i];
        delete[] storage;
        storage = fresh;
        capacity = grown;
    }

    T* storage = nullptr;
    int capacity = 0;
    int count = 0;
    int growth;
};
