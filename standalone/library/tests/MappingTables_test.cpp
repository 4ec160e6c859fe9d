/*
 * Fills the emission, diffuse and transparency tables from the simulator's parameters and checks
 * chosen entries. Set makes a parameter and hands it to the store, and Fill lets FillMappingTables
 * write through the pointers in tables into the fixture's vectors. The cases then read those
 * vectors and the messages kept by progress. A case may change parameters and fill again, since
 * setting a name anew replaces its earlier values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "standalone/library/MappingTables.h"
#include "standalone/library/tests/LibraryTestSupport.h"

namespace {

using GlimraUtils::Color;
using kindraltest::Number;
using kindraltest::Numbers;
using kindraltest::ParamValue;
using kindraltest::Rgb;
using kindraltest::ValueKind;
using Kindral::kMappingTableSize;

// The simulator's parameters with its tables, checked under ASan at their
// exact size.
class MappingTablesTest : public ::testing::Test {
protected:
    MappingTablesTest() : store(kindraltest::DescriptorNamed("KindralisSim")->table())
    {
        // The tables hold bare pointers into the vectors, so the vectors must not be resized after
        // this.
        tables.emission = emission.data();
        tables.diffuse = diffuse.data();
        tables.transparency = transparency.data();
    }
    void Set(const std::string& name, std::vector<ParamValue> values) { store.Set(made.Make(name, std::move(values))); }
    void Fill() { Kindral::FillMappingTables(store, 0.0, false, tables, &progress); }

    // Declared before store, so the parameters are destroyed after it.
    kindraltest::Parameters made;
    Kindral::ParameterStore store;
    // The starting values are ones no case expects, so an entry that was not written is noticed:
    // colours begin at -1, and transparency at 1, above the logarithm of any transparency up to 1.
    std::vector<Color> emission = std::vector<Color>(kMappingTableSize, Color(-1, -1, -1));
    std::vector<Color> diffuse = std::vector<Color>(kMappingTableSize, Color(-1, -1, -1));
    std::vector<float> transparency = std::vector<float>(kMappingTableSize, 1.0f);
    Kindral::MappingTables tables;
    kindraltest::RecordingProgress progress;
};

// Without lists or ramps: black emission and diffuse, and a transparency
// ramp without keys (0, taken as opacity 0 by the default mode 1) that is
// fully transparent.
TEST_F(MappingTablesTest, DefaultsFillEveryEntry)
{
    Fill();
    for (int i = 0; i < kMappingTableSize; ++i) {
        ASSERT_EQ(emission[size_t(i)].r + emission[size_t(i)].g + emission[size_t(i)].b, 0.0f) << i;
        ASSERT_EQ(diffuse[size_t(i)].r, 0.0f) << i;
        ASSERT_EQ(transparency[size_t(i)], 0.0f) << i;
    }
    EXPECT_TRUE(progress.Messages().empty());
}

TEST_F(MappingTablesTest, ShortListsRepeatTheirLastValue)
{
    // The single multiplier 3 applies to all three colours: the last one gives blue 2 * 3 = 6 in
    // entry 2, and that is repeated up to the final entry.
    Set("ecolor", {Rgb(1, 0, 0), Rgb(0, 1, 0), Rgb(0, 0, 2)});
    Set("emult", {Number(3)});
    Set("dcolor", {Rgb(0.5f, 0.5f, 0.5f)});
    Set("transp", Numbers({0.25, 0.5, 1.0}));
    // Mode 0 takes the values as transparencies, and the table stores their natural logarithms:
    // 0.25 becomes about -1.386 and 1.0 becomes 0.
    Set("transpmode", Numbers({0}, ValueKind::kInteger));
    Fill();
    EXPECT_EQ(emission[0].r, 3.0f);
    EXPECT_EQ(emission[1].g, 3.0f);
    EXPECT_EQ(emission[2].b, 6.0f);
    EXPECT_EQ(emission[kMappingTableSize - 1].b, 6.0f);
    EXPECT_EQ(diffuse[kMappingTableSize - 1].g, 0.5f);
    EXPECT_FLOAT_EQ(transparency[0], std::log(0.25f));
    EXPECT_FLOAT_EQ(transparency[1], std::log(0.5f));
    EXPECT_EQ(transparency[kMappingTableSize - 1], 0.0f);
    EXPECT_TRUE(progress.Messages().empty());
}

TEST_F(MappingTablesTest, LongListsAreCutWithAWarning)
{
    std::vector<ParamValue> colours, values;
    for (int i = 0; i < 9000; ++i) {
        // The red of each colour is its index, so the last table entry shows where the list was
        // cut: 7999 and not 8999.
        colours.push_back(Rgb(float(i), 0, 0));
        values.push_back(Number(double(i) / 9000.0));
    }
    Set("ecolor", colours);
    Set("dcolor", colours);
    Set("transp", values);
    Fill();
    EXPECT_EQ(emission[kMappingTableSize - 1].r, float(kMappingTableSize - 1));
    EXPECT_EQ(diffuse[kMappingTableSize - 1].r, float(kMappingTableSize - 1));
    const auto messages = progress.Messages();
    // One message for each of the three lists that are too long.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].level, GlimraUtils::ProgressCallback::kLevelError);
    EXPECT_EQ(messages[0].text, "[KindralSimPlugin] \"ecolor\" holds 9000 values; its table keeps the first 8000.\n");
}

// A transparency of 0 is as opaque as a table entry can be, not -inf.
TEST_F(MappingTablesTest, ZeroTransparencyStaysFinite)
{
    Set("transp", Numbers({0.0}));
    Set("transpmode", Numbers({0}, ValueKind::kInteger));
    Fill();
    EXPECT_TRUE(std::isfinite(transparency[0]));
    EXPECT_LT(transparency[0], -60.0f);
    // An empty list takes the earlier one away, so the ramp set next fills the table.
    Set("transp", {});
    Set("transp_positions", Numbers({0.0}));
    Set("transp_values", Numbers({1.0}));
    Set("transp_interpolations", Numbers({1}, ValueKind::kInteger));
    // Mode 1 reads the ramp's 1.0 as opacity, which is again a transparency of 0; its single key
    // holds for the whole table, so entry 4000 shows it.
    Set("transpmode", Numbers({1}, ValueKind::kInteger));
    Fill();
    EXPECT_TRUE(std::isfinite(transparency[4000]));
}

// Ramp positions in grid units (kelvin here) over the tables' ranges, or
// fractions of the ranges with "normalized_positions".
TEST_F(MappingTablesTest, RampPositionsAreGridValuesOverTheRanges)
{
    // The second number is the width of the range and not its end: the table runs from 500 towards
    // 2500.
    tables.emissionRange = {500.0f, 2000.0f};
    tables.diffuseRange = {500.0f, 2000.0f};
    Set("ecolor_positions", Numbers({1000.0, 2000.0}));
    Set("ecolor_colors", {Rgb(1, 0, 0), Rgb(1, 1, 0)});
    Set("ecolor_interpolations", Numbers({1, 1}, ValueKind::kInteger));
    // One key gives the same luminance everywhere. The check divides green by red, so this
    // brightness cancels and the colour ramp alone decides the result.
    Set("elum_positions", Numbers({0.0}));
    Set("elum_values", Numbers({1500.0}));
    Set("elum_interpolations", Numbers({1}, ValueKind::kInteger));
    Set("dcolor_positions", Numbers({1000.0, 2000.0}));
    Set("dcolor_colors", {Rgb(0, 0, 0), Rgb(0, 0, 1)});
    Set("dcolor_interpolations", Numbers({1, 1}, ValueKind::kInteger));
    Fill();
    // entry 3000 holds 500 + 2000 * 3000 / 8000 = 1250 K: a quarter of the way to yellow
    EXPECT_NEAR(emission[3000].g / emission[3000].r, 0.25f, 1e-5f);
    EXPECT_NEAR(diffuse[3000].b, 0.25f, 1e-5f);
    EXPECT_EQ(diffuse[1000].b, 0.0f);  // 750 K, below the first key
    // The same entries are now placed by their fraction of the range: entry 4000 lies at 0.5,
    // halfway between the keys at 0.25 and 0.75, so blue is 0.5.
    Set("normalized_positions", Numbers({1}, ValueKind::kInteger));
    Set("dcolor_positions", Numbers({0.25, 0.75}));
    Fill();
    EXPECT_NEAR(diffuse[4000].b, 0.5f, 1e-5f);
}

TEST_F(MappingTablesTest, EmissionRampsTakeTheirBrightnessFromTheLuminance)
{
    // A single key keeps the colour constant, so differences between entries come from the
    // luminance ramp alone.
    Set("ecolor_positions", Numbers({0.0}));
    Set("ecolor_colors", {Rgb(2, 1, 0)});
    Set("ecolor_interpolations", Numbers({1}, ValueKind::kInteger));
    // The ranges are left at their defaults, over which entry 4000 lies at 0.5: its luminance is
    // 750, and 750 / 1500 halves the colour.
    Set("elum_positions", Numbers({0.0, 1.0}));
    Set("elum_values", Numbers({0.0, 1500.0}));
    Set("elum_interpolations", Numbers({1, 1}, ValueKind::kInteger));
    Fill();
    // the colour's mean is 1: entry i has the luminance 1500 i / 8000 / 1500
    EXPECT_EQ(emission[0].r, 0.0f);
    EXPECT_NEAR(emission[4000].r, 2.0f * 0.5f, 1e-5f);
    EXPECT_NEAR(emission[4000].g, 1.0f * 0.5f, 1e-5f);
    // a colour of zero mean keeps its (black) colour whatever the luminance
    Set("ecolor_colors", {Rgb(0, 0, 0)});
    // The luminance ramp is still set, so entry 4000 would be scaled by 0.5 over a mean of 0; the
    // exact comparison with 0 also fails on a NaN from such a division.
    Fill();
    EXPECT_EQ(emission[4000].r, 0.0f);
}

}  // namespace
