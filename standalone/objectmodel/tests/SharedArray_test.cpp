/*
 * Checks the shared ownership of SharedArray: copies raise a common count, Release lowers it, and
 * the last release frees the elements. One test follows the count by hand, one does the same from
 * many threads with a counter that records its frees, and one shows that a view stays outside the
 * counting.
 */
#include "standalone/objectmodel/SharedArray.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace GlimraUtils {
namespace {

// Counts the frees its arrays get.
template <typename T>
struct CountingCounter final : RefCounter<T> {
    explicit CountingCounter(int& frees) : frees(frees) {}
    void free(T* elements) override
    {
        ++frees;
        // Still passes on to the base, so the memory is really given back.
        RefCounter<T>::free(elements);
    }
    int& frees;
};

TEST(SharedArray, SecondReleaseFreesTheElements)
{
    IntArray first;
    first.Create(4);
    for (int i = 0; i < 4; ++i)
        first.elements[i] = i;
    int* elements = first.elements;
    // Kept aside because Release clears first.counter; it may be read only while second still
    // holds the array.
    RefCounter<int>* counter = first.counter;
    IntArray second;
    second = first;
    EXPECT_EQ(counter->count.load(), 2);
    first.Release();
    EXPECT_EQ(first.elements, nullptr);
    EXPECT_EQ(first.counter, nullptr);
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(counter->count.load(), 1);
    EXPECT_EQ(second.elements, elements);
    EXPECT_EQ(second.elements[3], 3);  // still alive (ASan would object otherwise)
    second.Release();
    EXPECT_EQ(second.counter, nullptr);
}

TEST(SharedArray, LastOfManyHoldersOnManyThreadsFreesOnce)
{
    int frees = 0;
    FloatArray origin;
    // A new counter already stands for one holder, origin, so no count is added here.
    origin.counter = new CountingCounter<float>(frees);
    origin.elements = origin.counter->allocate(16);
    origin.count = 16;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&origin] {
            for (int i = 0; i < 1000; ++i) {
                // 8 threads make 8000 copies in all; origin keeps its own hold throughout, so none
                // of their releases may be the last.
                FloatArray copy(origin);
                copy.Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Read after the joins, so the plain int needs no lock.
    EXPECT_EQ(frees, 0);
    origin.Release();
    EXPECT_EQ(frees, 1);
}

TEST(SharedArray, ViewHasNoCounterAndFreesNothing)
{
    Vector kept[2] = {{1, 2, 3}, {4, 5, 6}};
    VectorArray view = VectorArray::View(kept, 2);
    EXPECT_EQ(view.counter, nullptr);
    view.Release();
    EXPECT_EQ(kept[1].z, 6.0f);
}

}  // namespace
}  // namespace GlimraUtils
