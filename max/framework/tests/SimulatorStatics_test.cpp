/*
 * Checks how NUMA nodes and their processor masks are read from a folder laid out like the Linux
 * node directory. The fixture builds such a folder with good, malformed and unrelated entries, and
 * the tests call the function pointers that ResolveNumaEntryPoints returns. The last test uses the
 * running system's own nodes.
 */
#include "max/framework/SimulatorStatics.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "foundation/tests/FreshFolder.h"

namespace {

class NumaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::FreshFolder("numa_test");
        Node("node0", "0-3,8-9\n");
        Node("node2", "4\n");
        // A reversed range: the node's folder exists, but its processor list yields no mask.
        Node("node3", "3-1\n");
        Node("nodeX", "5\n");
        std::filesystem::create_directories(root / "possible");
    }
    void TearDown() override
    {
        // Points the lookup back at the system's folder before the temporary one is removed.
        ResolveNumaEntryPoints("/sys/devices/system/node");
        std::filesystem::remove_all(root);
    }
    void Node(const char* name, const char* cpus)
    {
        std::filesystem::create_directories(root / name);
        std::ofstream(root / name / "cpulist") << cpus;
    }
    std::filesystem::path root;
};

TEST_F(NumaTest, NodesAndTheirProcessorsComeFromTheNodeFolder)
{
    NumaEntryPoints numa = ResolveNumaEntryPoints(root.string());
    ASSERT_NE(numa.highestNodeNumber, nullptr);
    ASSERT_NE(numa.nodeProcessorMask, nullptr);
    ULONG highest = 99;
    EXPECT_TRUE(numa.highestNodeNumber(&highest));
    // The number comes from the folder names: node3 counts despite its bad list, while nodeX and
    // possible do not.
    EXPECT_EQ(highest, 3u);
    struct Case {
        uint8_t node;
        BOOL found;
        uint64_t mask;
    };
    // Processors 0-3 give 0xF and 8-9 give 0x300, together 0x30F. For the missing node 1 and the
    // malformed node 3 the call fails and leaves the mask at its preset 77.
    for (Case c : {Case{0, 1, 0x30F}, Case{2, 1, 0x10}, Case{1, 0, 77}, Case{3, 0, 77}}) {
        uint64_t mask = 77;
        EXPECT_EQ(numa.nodeProcessorMask(c.node, &mask), c.found) << int(c.node);
        EXPECT_EQ(mask, c.mask) << int(c.node);
    }
}

TEST_F(NumaTest, WithoutANodeFolderBothEntryPointsAreNull)
{
    NumaEntryPoints numa = ResolveNumaEntryPoints((root / "absent").string());
    EXPECT_EQ(numa.highestNodeNumber, nullptr);
    EXPECT_EQ(numa.nodeProcessorMask, nullptr);
}

TEST_F(NumaTest, TheSystemsFirstNodeHasProcessors)
{
    const NumaEntryPoints& numa = LoadedNumaEntryPoints();
    if (!std::filesystem::is_directory("/sys/devices/system/node/node0"))
        GTEST_SKIP() << "no NUMA nodes on this system";
    ASSERT_NE(numa.nodeProcessorMask, nullptr);
    uint64_t mask = 0;
    ASSERT_TRUE(numa.nodeProcessorMask(0, &mask));
    EXPECT_GT(std::popcount(mask), 0);
}

}  // namespace
