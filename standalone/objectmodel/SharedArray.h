#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Vector.h"

namespace GlimraUtils {

// The shared count and the allocator of one element array. The count is
// atomic: holders of one array live on different render threads.
template <typename T>
class RefCounter {
public:
    virtual ~RefCounter() = default;
    // n uninitialised elements.
    virtual T* allocate(int32_t n) { return new T[n]; }
    virtual void free(T* elements) { delete[] elements; }
    virtual void destroy() { delete this; }

    std::atomic<int32_t> count{1};
};

// An element array handed to the renderer; every holder that shares the
// elements holds the same counter, and the last release frees them.
template <typename T>
class SharedArray {
public:
    SharedArray() = default;
    SharedArray(const SharedArray& other) { Share(other); }
    SharedArray& operator=(const SharedArray& other)
    {
        if (this != &other) {
            Release();
            Share(other);
        }
        return *this;
    }
    ~SharedArray() { Release(); }

    // A fresh array of n elements held by this holder alone.
    void Create(int32_t n)
    {
        Release();
        counter = new RefCounter<T>();
        elements = counter->allocate(n);
        count = n;
    }

    // Drops this holder's reference; the last one frees the elements.
    void Release()
    {
        if (counter && counter->count.fetch_sub(1) - 1 < 1) {
            counter->free(elements);
            counter->destroy();
        }
        elements = nullptr;
        counter = nullptr;
        count = 0;
    }

    // A view of elements kept elsewhere: no counter, nothing to free.
    static SharedArray View(T* elements, int32_t n)
    {
        SharedArray view;
        view.elements = elements;
        view.count = n;
        return view;
    }

    T* elements = nullptr;
    RefCounter<T>* counter = nullptr;
    int32_t count = 0;

private:
    void Share(const SharedArray& other)
    {
        elements = other.elements;
        counter = other.counter;
        count = other.count;
        if (counter)
            counter->count.fetch_add(1);
    }
};

using IntArray = SharedArray<int>;
using FloatArray = SharedArray<float>;
using VectorArray = SharedArray<Vector>;

}  // namespace GlimraUtils
