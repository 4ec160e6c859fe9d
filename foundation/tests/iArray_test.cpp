/*
 * Pins down the storage, copying, removal and sorting rules of iArray, and the simpler growth
 * rules of iBuffer. Many checks use exact capacities, so a change to a growth formula shows up
 * here even if the contents stay right. Sorting goes through the virtual Compare, which small
 * derived arrays override to set an order or to log the comparisons made. A fixture with a
 * counting item type checks that items are constructed, copied and destroyed exactly as often as
 * they should be.
 */
#include "foundation/iArray.h"
#include "foundation/iBuffer.h"
#include "foundation/iString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Counts live objects and copies, to show which operations construct,
// copy or destroy items.
struct Tracked {
    static int live, copies;
    int value = -1;
    Tracked() { ++live; }
    explicit Tracked(int v) : value(v) { ++live; }
    // A copy counts as a new live object as well. Assignment is left uncounted, because it neither
    // creates nor destroys an object.
    Tracked(const Tracked& other) : value(other.value) { ++live, ++copies; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;
int Tracked::copies = 0;

class iArrayTracked : public ::testing::Test {
protected:
    void SetUp() override { Tracked::live = Tracked::copies = 0; }
    // Runs after the test body's locals are destroyed, so an item an array failed to destroy
    // leaves the count above 0, and one destroyed twice leaves it below.
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

iArray<char> Chars(const char* text)
{
    iArray<char> items;
    for (; *text; ++text)
        items.Append(*text);
    return items;
}

std::string Joined(const iArray<char>& items)
{
    // The items carry no terminating zero, so the length has to be passed.
    return std::string(items.Data(), std::size_t(items.Count()));
}

struct Ascending : iArray<int> {
    // Compare answers whether a belongs after b. Equal items give false, which the merge relies on
    // to keep their order.
    bool Compare(const int* a, const int* b) const override { return *a > *b; }
};

// Records every comparison, in the order made.
struct LoggedAscending : iArray<int> {
    // Mutable because Compare is const but has to add to the log.
    mutable std::vector<std::pair<int, int>> compared;
    bool Compare(const int* a, const int* b) const override
    {
        compared.emplace_back(*a, *b);
        return *a > *b;
    }
};

struct Keyed {
    int key;
    char tag;
};

struct ByKey : iArray<Keyed> {
    bool Compare(const Keyed* a, const Keyed* b) const override { return a->key > b->key; }
};

struct Alphabetical : iArray<iString> {
    bool Compare(const iString* a, const iString* b) const override { return std::strcmp(*a, *b) > 0; }
};

std::vector<int> Values(const iArray<int>& items)
{
    return std::vector<int>(items.Data(), items.Data() + items.Count());
}

}  // namespace

TEST(iArray, GrowthRule)
{
    // Growing past the capacity takes n + max(n / growDivisor, 8).
    struct Case {
        int divisor, n;
        bool exact;
        int capacity;
    };
    // With divisor 4, 100 items get 100 + 25 = 125 slots and 33 get 33 + 8 = 41. A single item
    // gets 1 + 8 = 9, as 1 / 4 is below the minimum of 8. An exact request adds no slack, and
    // divisor 0 behaves as 1: 10 + 10 = 20.
    const Case cases[] = {
        {4, 1, false, 9}, {4, 100, false, 125}, {4, 40, false, 50}, {4, 33, false, 41},
        {1, 10, false, 20}, {4, 100, true, 100}, {0, 10, false, 20},  // divisor at least 1
    };
    for (const Case& c : cases) {
        iArray<int> items(0, c.divisor);
        items.SetCount(c.n, nullptr, c.exact);
        EXPECT_EQ(items.Capacity(), c.capacity) << c.divisor << " " << c.n;
        EXPECT_EQ(items.Count(), c.n);
    }

    iArray<int> items;
    // The first append returns 1, not the item's index 0.
    EXPECT_EQ(items.Append(7), 1);
    EXPECT_EQ(items.Capacity(), 9);
    for (int i = 2; i <= 9; ++i)
        items.Append(i);
    EXPECT_EQ(items.Capacity(), 9);
    items.Append(10);
    // The tenth item no longer fits in 9 slots, so the capacity becomes 10 + max(10 / 4, 8) = 18.
    EXPECT_EQ(items.Capacity(), 18);
    EXPECT_EQ(items[0], 7);
    EXPECT_EQ(items[9], 10);
}

TEST_F(iArrayTracked, ConstructionReservesWithoutConstructing)
{
    iArray<Tracked> items(16, 4);
    EXPECT_EQ(items.Capacity(), 16);
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(iArrayTracked, GrowingMovesItemsWithoutCopying)
{
    iArray<Tracked> items;
    items.SetCount(20);
    for (int i = 0; i < 20; ++i)
        items[i].value = i;
    items.SetCount(200);  // relocates
    EXPECT_EQ(Tracked::copies, 0);
    EXPECT_EQ(Tracked::live, 200);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(items[i].value, i);
    // Slots added without a fill item are default-constructed, which gives a Tracked the value -1.
    EXPECT_EQ(items[20].value, -1);

    // Lowering the count destroys 195 items but keeps the storage, whose 250 slots come from 200 +
    // 200 / 4.
    items.SetCount(5);
    EXPECT_EQ(Tracked::live, 5);
    EXPECT_EQ(items.Capacity(), 250);

    Tracked fill(42);
    items.SetCount(8, &fill);
    // Going from 5 to 8 items copies fill once into each of the three new slots.
    EXPECT_EQ(Tracked::copies, 3);
    EXPECT_EQ(items[7].value, 42);

    items.Free();
    EXPECT_EQ(Tracked::live, 1);  // fill alone
    EXPECT_EQ(items.Capacity(), 0);
    items.Append(fill);
    EXPECT_EQ(items.Count(), 1);
}

TEST_F(iArrayTracked, RemovePopAndResetDestroyWhatLeaves)
{
    iArray<Tracked> items;
    for (int i = 0; i < 6; ++i)
        items.Append(Tracked(i));
    // Without keepOrder the last two items fill the gap, so 0 1 2 3 4 5 becomes 0 4 5 3. That is
    // why the Pop below yields 3 and not 5.
    items.Remove(1, 2, false);
    EXPECT_EQ(Tracked::live, 4);
    EXPECT_EQ(items.Pop().value, 3);
    EXPECT_EQ(Tracked::live, 3);
    int capacity = items.Capacity();
    // The requested 100 is ignored because the array already has storage; Reset only destroys the
    // items.
    items.Reset(100);
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(items.Capacity(), capacity);  // storage kept
}

TEST(iArray, ResetAllocatesOnlyWithoutStorage)
{
    iArray<int> items;
    items.Reset(50);
    EXPECT_EQ(items.Capacity(), 50);
    items.SetCount(10);
    items.Reset(5);
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.Capacity(), 50);
}

TEST(iArray, AddItemPopAndLast)
{
    // The pointer from AddItem is used at once, since a later addition may move the items.
    iArray<int> stack;
    *stack.AddItem() = 1;
    *stack.AddItem() = 2;
    stack.Append(3);
    EXPECT_EQ(*stack.Last(), 3);
    EXPECT_EQ(stack.Pop(), 3);
    EXPECT_EQ(stack.Pop(), 2);
    EXPECT_EQ(stack.Pop(), 1);
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.Pop(), 0);  // empty: a default item, nothing read
}

TEST(iArray, AppendArray)
{
    iArray<char> items = Chars("ab");
    items.AppendArray(iArray<char>());
    EXPECT_EQ(Joined(items), "ab");
    items.AppendArray(Chars("cde"));
    EXPECT_EQ(Joined(items), "abcde");
    // Source and destination are the same array here, so the five original items must be read
    // correctly even while the array grows.
    items.AppendArray(items);
    EXPECT_EQ(Joined(items), "abcdeabcde");
}

TEST(iArray, CopiesAreDeep)
{
    iArray<iString> names(0, 1);
    names.Append("a");
    names.Append("b");
    iArray<iString> copy(names);
    // The copy takes the default divisor 4, not the source's 1.
    EXPECT_EQ(copy.GrowDivisor(), 4);
    copy[0] = "changed";
    EXPECT_TRUE(names[0] == "a");
    names = copy;
    EXPECT_TRUE(names[0] == "changed");
    EXPECT_EQ(names.Count(), 2);
    const iArray<iString>& same = names;
    // Self-assignment through a reference: the items must not be freed before they are read.
    names = same;
    EXPECT_TRUE(names[1] == "b");
}

TEST(iArray, Remove)
{
    struct Case {
        const char* items;
        int index, n;
        bool keepOrder;
        const char* expected;
    };
    // Without keepOrder, items from the end move into the gap: removing the first of "abc" puts c
    // in its place and gives "cb". In "abcde" with two removed at 2, only e lies behind the gap,
    // so it alone moves and the result is "abe".
    const Case cases[] = {
        {"abcde", 1, 2, false, "ade"},
        {"abcde", 1, 2, true, "ade"},
        {"abc", 0, 1, false, "cb"},
        {"abc", 0, 1, true, "bc"},
        {"abcde", 2, 2, false, "abe"},  // gap reaching into the last items
        {"abcde", 3, 2, false, "abc"},
        {"abcde", 0, 5, true, ""},
        {"abcde", 3, 9, true, "abc"},  // n cut at the end
        {"abc", 3, 1, false, "abc"},   // index outside: nothing
        {"abc", -1, 1, true, "abc"},
        {"abc", 1, 0, true, "abc"},
    };
    for (const Case& c : cases) {
        iArray<char> items = Chars(c.items);
        items.Remove(c.index, c.n, c.keepOrder);
        EXPECT_EQ(Joined(items), c.expected) << c.items << " " << c.index << " " << c.n << " " << c.keepOrder;
    }
}

TEST(iArray, Shrink)
{
    iArray<int> items(30, 4);
    for (int i = 0; i < 10; ++i)
        items.Append(i);
    // Ten items in 30 slots leave 20 spare. A limit of 20 tolerates that and changes nothing,
    // while a limit of 16 is exceeded and cuts the storage to the ten items.
    EXPECT_EQ(items.Shrink(20), 20);
    EXPECT_EQ(items.Capacity(), 30);
    EXPECT_EQ(items.Shrink(16), 10);
    EXPECT_EQ(items.Capacity(), 10);
    EXPECT_EQ(items.Shrink(0), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(items[i], i);

    iArray<int> empty(8, 4);
    EXPECT_EQ(empty.Shrink(0), 0);
    EXPECT_EQ(empty.Capacity(), 0);
}

TEST(iArray, ShortRunsUseTheExchangeSort)
{
    LoggedAscending six;
    // The input is already in order, so nothing is swapped and the log shows plain index pairs:
    // each i against each later j, 15 in all.
    for (int i = 0; i < 6; ++i)
        six.Append(i);
    six.Sort();
    std::vector<std::pair<int, int>> everyPair;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            everyPair.emplace_back(i, j);
    EXPECT_EQ(six.compared, everyPair);
}

TEST(iArray, SevenItemsSplitIntoThreeAndFour)
{
    LoggedAscending seven;
    for (int i = 0; i < 7; ++i)
        seven.Append(i);
    seven.Sort();
    const std::vector<std::pair<int, int>> expected = {
        {0, 1}, {0, 2}, {1, 2},                          // left half, exchange sort
        {3, 4}, {3, 5}, {3, 6}, {4, 5}, {4, 6}, {5, 6},  // right half
        {0, 3}, {1, 3}, {2, 3},                          // merge until the left runs out
    };
    EXPECT_EQ(seven.compared, expected);
}

TEST(iArray, ExchangeSortSwapsWithTheCurrentItem)
{
    ByKey items;
    items.Append({1, 'a'});
    items.Append({1, 'b'});
    items.Append({0, 'c'});
    // 1a stays ahead of 1b, then swaps with 0c, giving 0c 1b 1a. The keys are now in order, but a
    // and b have changed places.
    items.Sort();
    std::string tags;
    for (int i = 0; i < items.Count(); ++i)
        tags += items[i].tag;
    EXPECT_EQ(tags, "cba");  // equal items of a short run may change order
}

TEST(iArray, MergeKeepsEqualItemsInOrder)
{
    ByKey items;
    // Eight items split into two halves of four, one per tag, each already in order. Ties thus
    // arise only in the merge, which takes the left item first.
    for (char tag : {'a', 'b'})
        for (int key = 1; key <= 4; ++key)
            items.Append({key, tag});
    items.Sort();
    std::string order;
    for (int i = 0; i < items.Count(); ++i)
        order += std::to_string(items[i].key) + items[i].tag;
    EXPECT_EQ(order, "1a1b2a2b3a3b4a4b");
}

TEST(iArray, BaseCompareLeavesTheOrder)
{
    // Sizes on both sides of the switch from exchange sort to merge. The values descend, so a base
    // Compare that ordered them would be noticed.
    for (int n : {5, 6, 7, 40}) {
        iArray<int> items;
        for (int i = 0; i < n; ++i)
            items.Append(n - i);
        std::vector<int> before = Values(items);
        items.Sort();
        EXPECT_EQ(Values(items), before) << n;
    }
}

TEST(iArray, SortAgreesWithTheStandardSort)
{
    Ascending items;
    unsigned seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. Taking
        // 1000 values below 500 guarantees duplicates.
        seed = seed * 1103515245u + 12345u;
        items.Append(int(seed >> 16) % 500);
    }
    std::vector<int> expected = Values(items);
    std::sort(expected.begin(), expected.end());
    items.Sort();
    EXPECT_EQ(Values(items), expected);
}

TEST(iArray, SortRangeWithScratch)
{
    Ascending items;
    for (int i = 0; i < 30; ++i)
        items.Append(30 - i);
    std::vector<int> expected = Values(items);
    // The second argument of Sort is a length: start 5 and length 20 cover indices 5 to 24, hence
    // the exclusive end at 25. The scratch space holds as many items as the range.
    std::sort(expected.begin() + 5, expected.begin() + 25);
    std::vector<int> scratch(20);
    items.Sort(5, 20, scratch.data());
    EXPECT_EQ(Values(items), expected);

    items.Sort(20);  // from 20 to the end
    std::sort(expected.begin() + 20, expected.end());
    EXPECT_EQ(Values(items), expected);
}

TEST(iArray, StringsSurviveGrowthSortAndRemoval)
{
    Alphabetical names;
    for (int i = 0; i < 1000; ++i) {
        iString name;
        // 7919 shares no factor with 1000, so each number from 0 to 999 occurs once, in mixed
        // order. Zero padding makes the text order match the numeric one, so after sorting, item i
        // carries number i.
        name.Format("name %04d with a tail longer than thirty-two bytes", (i * 7919) % 1000);
        names.Append(name);
    }
    names.Append(names[0]);  // the item lives in the storage being replaced
    EXPECT_TRUE(names[1000] == names[0]);
    // Drops the duplicate, so that the sorted check below sees each name once.
    names.Pop();

    names.Sort();
    for (int i = 0; i < 1000; ++i) {
        iString expected;
        expected.Format("name %04d with a tail longer than thirty-two bytes", i);
        ASSERT_TRUE(names[i] == expected) << i;
    }
    names.Remove(0, 500, true);
    names.Remove(0, 100, false);
    EXPECT_EQ(names.Count(), 400);
    // With no spare slot left, appending the array to itself has to replace the storage that its
    // source items live in.
    names.Shrink(0);
    EXPECT_EQ(names.Capacity(), 400);
    names.AppendArray(names);
    EXPECT_TRUE(names[400] == names[0]);
}

TEST(iArray, NestedArraysSurviveGrowth)
{
    iArray<iArray<int>> rows;
    for (int r = 0; r < 50; ++r) {
        // The row pointer is valid only until the next AddItem, which may move the outer array's
        // items. The inner arrays have to keep their contents through such moves.
        iArray<int>* row = rows.AddItem();
        EXPECT_EQ(row->GrowDivisor(), 4);
        for (int i = 0; i <= r; ++i)
            row->Append(r * 100 + i);
    }
    for (int r = 0; r < 50; ++r) {
        ASSERT_EQ(rows[r].Count(), r + 1);
        // The last value of row r is r * 100 + r, which is r * 101.
        EXPECT_EQ(*rows[r].Last(), r * 101);
    }
}

TEST(iBuffer, GrowthRule)
{
    struct Case {
        int growStep, n;
        bool exact;
        int capacity;
    };
    // A positive step rounds up to the next multiple above n, so 31 gives 32 but 32 gives 64. With
    // a step of 0 or below, the first allocation is just n.
    const Case cases[] = {
        {100, 1, false, 100}, {32, 31, false, 32}, {32, 32, false, 64},
        {0, 3, false, 3},     {-1, 5, false, 5},   {32, 40, true, 40},
    };
    for (const Case& c : cases) {
        iBuffer<int> buffer(c.growStep);
        buffer.SetCount(c.n, c.exact);
        EXPECT_EQ(buffer.Capacity(), c.capacity) << c.growStep << " " << c.n;
        EXPECT_EQ(buffer.Count(), c.n);
    }

    iBuffer<int> doubling(0);
    doubling.SetCount(3);
    doubling.SetCount(7);
    // Without a step the capacity doubles until the count fits: 3, 6, 12 for 7 items.
    EXPECT_EQ(doubling.Capacity(), 12);
    doubling.SetCount(2);
    EXPECT_EQ(doubling.Capacity(), 12);

    iBuffer<int> stepped(100);
    *stepped.NewItem() = 5;
    EXPECT_EQ(stepped.Capacity(), 100);
    EXPECT_EQ(stepped[0], 5);
}

TEST(iBuffer, GrowingKeepsItems)
{
    iBuffer<iString> names(2);
    names.Append("first");
    for (int i = 0; i < 40; ++i)
        names.Append(names[i]);  // the item lives in the storage being replaced
    EXPECT_EQ(names.Count(), 41);
    // With a step of 2, the 41st item raises the capacity from 40 to 42.
    EXPECT_EQ(names.Capacity(), 42);
    for (int i = 0; i < names.Count(); ++i)
        EXPECT_TRUE(names[i] == "first") << i;

    iBuffer<int> numbers(0);
    for (int i = 0; i < 100; ++i)
        numbers.Append(i);
    // Doubling from 1 passes 64 and reaches 128, the first power of two that holds 100 items.
    EXPECT_EQ(numbers.Capacity(), 128);
    numbers.SetCount(10);
    numbers.SetCount(100);
    EXPECT_EQ(numbers[99], 99);  // lowering the count destroys nothing
}
