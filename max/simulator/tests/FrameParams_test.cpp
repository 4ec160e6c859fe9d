/*
 * Checks two sources of numbers: the frame range read from a simulator's parameters, whose end is
 * raised to its start when it would lie before it, and the memory figures, compared with what the
 * kernel reports.
 */
#include <sys/sysinfo.h>

#include "max/simulator/run/MemoryStatus.h"
#include "max/simulator/tests/SimulatorFixture.h"

namespace {

using FrameParamsTest = SimulatorFixture;

TEST_F(FrameParamsTest, TheRangeNeverEndsBeforeItStarts)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    // From 50 to 20 gives the end 50, and -5 to -10 gives -5; the start is left as it was set.
    const struct {
        int start, stop, end;
    } cases[] = {{0, 100, 100}, {10, 10, 10}, {50, 20, 50}, {-5, -10, -5}};
    for (const auto& c : cases) {
        simulator->SimPB()->SetValue(simpb::startframe, 0, c.start);
        simulator->SimPB()->SetValue(simpb::stopframe, 0, c.stop);
        int start = -1, end = -1;
        EXPECT_EQ(simulator->GetFrameParams(&start, &end), c.start);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end) << c.start << " to " << c.stop;
    }
}

TEST(GetMemoryStatus, ReportsWholeMegabytesOfTheMachinesMemory)
{
    uint64_t total = 0, available = 0;
    GetMemoryStatus(&total, &available);
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    const uint64_t kernelTotal = uint64_t(info.totalram) * info.mem_unit;
    EXPECT_GT(total, 0u);
    EXPECT_LE(total, kernelTotal);
    // Rounding down loses less than 1 MB, so a margin of 2 MB is enough.
    EXPECT_GT(total + (uint64_t(1) << 21), kernelTotal) << "all of it, cut to whole megabytes";
    EXPECT_EQ(total % (uint64_t(1) << 20), 0u);
    EXPECT_EQ(available % (uint64_t(1) << 20), 0u);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
}

}  // namespace
