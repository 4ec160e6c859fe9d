#include "platform/glimra/standalone/SequenceProgress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Written(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[1024];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    return text;
}

// The percents of the lines written, in order.
std::vector<int> Percents(const std::string& log)
{
    std::vector<int> percents;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        percents.push_back(std::stoi(line.substr(line.find("): ") + 3)));
    return percents;
}

}  // namespace

// A frame rendered in two passes, each counting its tiles from 0, and a
// second frame: in a log the figures never run backwards.
TEST(SequenceProgress, InALogThePercentOnlyGrows)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::atomic<int> stop{0};
    GlimraUtils::SequenceProgress progress(file, false, 12, 2, stop);
    for (int frame = 0; frame < 2; ++frame) {
        for (int pass = 0; pass < 2; ++pass) {
            progress.SetTotal(8);
            for (int tile = 1; tile <= 8; ++tile)
                progress.SetProgress(tile);
        }
        progress.FrameDone();
    }
    progress.Finish();
    const std::string log = Written(file);
    std::fclose(file);
    EXPECT_EQ(Percents(log), (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100})) << log;
    EXPECT_NE(log.find("frame 12 (1 of 2): "), std::string::npos) << log;
    EXPECT_NE(log.find("frame 13 (2 of 2): 100%"), std::string::npos) << log;
}
