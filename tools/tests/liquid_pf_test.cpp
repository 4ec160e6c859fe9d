// The host's particle system on the liquid scene's cache: the fluid tools
// birth particles in the cells, move them with the flow and test them
// against the liquid, frame by frame through the headless host's pf action.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tests/ParticleSceneSupport.h"

namespace {

constexpr int kFrames = 12, kCells = 98 * 8 * 50;

struct PfLine {
    int frame, particles, passed;
};

std::vector<PfLine> PfLines(const std::string& out)
{
    std::vector<PfLine> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        PfLine l{};
        if (std::sscanf(line.c_str(), "pf S frame %d: %d particles, %d passed", &l.frame, &l.particles, &l.passed) == 3)
            lines.push_back(l);
    }
    return lines;
}

// Multiply with no curve on: every cell births with probability "rate" /
// 10^4 a step, 1 % at the default rate.
TEST(LiquidParticleFlow, BirthForceAndTestRunOnTheCacheThroughTheHost)
{
    const scenetest::LiquidRun run("liquid_pf_test", "pf", kFrames, 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    std::string prefix = run.Frame(0).string();
    prefix.resize(prefix.size() - std::string("_0.ylk").size());
    const std::filesystem::path actions = run.folder / "pf.act";
    std::ofstream(actions) << "create KindralSimulator K\n"
                              "set K.rendinput \""
                           << prefix
                           << "\"\n"
                              "create \"PF Source\" S\n"
                              "create \"Kindralis Birth\" B\nset B.node K\nset B.use_t false\nset B.use_s false\n"
                              "set B.combine 1\n"
                              "create \"Kindralis Force\" F\nset F.node K\n"
                              "create \"Kindralis Test\" T\nset T.node K\nset T.level 0.5\n"
                              "add S.actions B\nadd S.actions F\nadd S.actions T\n"
                              "pf S 1 "
                           << kFrames - 1 << "\n";
    // The host keeps its settings under the documents folder: not the user's.
    const commandtest::CommandRun host =
        commandtest::RunCommand("XDG_DOCUMENTS_DIR=" + run.folder.string() + " " + HEADLESS_HOST_PATH +
                                " --quiet --plugin " + KINDRAL2_LIBRARY + " " + actions.string() + " 2>&1");
    ASSERT_EQ(host.exitCode, 0) << host.out;
    const std::vector<PfLine> lines = PfLines(host.out);
    ASSERT_EQ(lines.size(), size_t(kFrames - 1)) << host.out;
    const double steps = kFrames - 1, p = 0.01, mean = steps * kCells * p, sigma = std::sqrt(mean * (1 - p));
    EXPECT_NEAR(lines.back().particles, mean, 4 * sigma) << host.out;
    for (const PfLine& l : lines) {
        // The water fills about a tenth of the tank: some pass, most not.
        EXPECT_GT(l.passed, 0) << l.frame;
        EXPECT_LT(l.passed, l.particles / 2) << l.frame;
    }
}

}  // namespace
