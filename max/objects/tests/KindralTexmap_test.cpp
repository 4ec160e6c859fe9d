// The simulation map over a real simulator that shows a cache frame of
// known channels: linear fields, so that the value at any point inside the
// grid is known exactly, trilinear or not.
#include "max/objects/KindralTexmap.h"

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "shading/VolumeShader.h"

namespace {

// SDK objects are released through DeleteThis, which leaves the way of freeing to the object, so a
// plain delete must not be used.
struct MapDeleter {
    void operator()(Animatable* a) const { a->DeleteThis(); }
};
using MapPtr = std::unique_ptr<KindralTexmap, MapDeleter>;

// Three different sizes, so that a swapped axis or stride gives wrong values instead of passing
// unnoticed.
const IntPoint kSize{8, 6, 4};

// The frame's fields of a cell coordinate c.
float TemperatureAt(const Point3& c)
{
    // Each axis has its own decimal place: cell (3, 2, 1) holds 1 + 3 + 20 + 100 = 124, so a wrong
    // value tells which axis went astray. The leading 1 keeps the field above zero throughout the
    // grid, distinct from the black shown outside it.
    return 1 + c.x + 10 * c.y + 100 * c.z;
}
float SmokeAt(const Point3& c)
{
    // Goes below zero in places, for example to -1.5 at (1, 4.5, 2), so a map that clamped
    // negative values would fail.
    return 0.5f * c.x - c.z;
}
float FuelAt(const Point3& c)
{
    return 3 * c.y;
}
Point3 VelocityAt(const Point3& c)
{
    // Each component depends on its own axis with its own factor, so exchanged components or a
    // lost sign show up.
    return Point3(c.x, -c.y, 2 * c.z);
}
Point3 ColorAt(const Point3& c)
{
    return Point3(c.x / 8, c.y / 6, c.z / 4);
}

// Lists the cells with x running fastest, then y, then z, so a cell's index is i + 8 * (j + 6 *
// k). Cell (3, 2, 1) is at 3 + 8 * 8 = 67. The channels are stored in this order, and changing the
// nesting would transpose the fields.
std::vector<float> Field(float (*f)(const Point3&))
{
    std::vector<float> values;
    for (int k = 0; k < kSize.z; ++k)
        for (int j = 0; j < kSize.y; ++j)
            for (int i = 0; i < kSize.x; ++i)
                values.push_back(f(Point3(float(i), float(j), float(k))));
    return values;
}

// Gives each test a simulator reading a cache with frame 0 in it and a map that points at the
// simulator's node. Tests pick a channel with Show, then read colours with AtCell.
class KindralTexmapTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        prefix = (folder / "sim").string();
        simulator = NewSimulatorReading(prefix, &simulatorNode);
        WriteFrame(0);
        map.reset(new KindralTexmap(false));
        // The map is given the node, not the simulator, and nothing is sampled yet: a test has to
        // call Show before its first AtCell.
        map->GetParamBlock(0)->SetValue(KindralTexmap::node, 0, simulatorNode);
    }

    // Two cells per scene unit; the simulator's pivot at cell (4, 3, 0).
    void WriteFrame(int n)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = kSize;
        // Takes object space to cells: cell = 2 * object + (4, 3, 0), so the object's origin lands
        // on the pivot cell. AtCell holds the inverse by hand and must change along with this.
        frame.gridTransform =
            GlimraUtils::Transform(GlimraUtils::Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2}), GlimraUtils::Vector(4, 3, 0));
        frame.frameDuration = 0.04f;
        const ylktest::ChannelList channels = {
            {GridChannel::kTemperature, Field(TemperatureAt)},
            {GridChannel::kSmoke, Field(SmokeAt)},
            {GridChannel::kVelocityX, Field([](const Point3& c) { return VelocityAt(c).x; })},
            {GridChannel::kVelocityY, Field([](const Point3& c) { return VelocityAt(c).y; })},
            {GridChannel::kVelocityZ, Field([](const Point3& c) { return VelocityAt(c).z; })},
            {GridChannel::kRed, Field([](const Point3& c) { return ColorAt(c).x; })},
            {GridChannel::kGreen, Field([](const Point3& c) { return ColorAt(c).y; })},
            {GridChannel::kBlue, Field([](const Point3& c) { return ColorAt(c).z; })},
            {GridChannel::kFuel, Field(FuelAt)},
        };
        ylktest::StoreGridChannels(frame, channels);
        // The simulator finds the frame by this name, its prefix followed by an underscore and the
        // frame number.
        ASSERT_TRUE(frame.Write((prefix + "_" + std::to_string(n) + ".ylk").c_str(), 0));
    }

    // Sets the channel and tiling, then updates the map for time t. Call it again after changing a
    // parameter or moving the node, before reading colours. The validity must come back as t to t
    // + 1, so a result is not kept for later times.
    void Show(int channel, int tiling = KindralTexmap::kSingle, TimeValue t = 0)
    {
        IParamBlock2& block = *map->GetParamBlock(0);
        block.SetValue(KindralTexmap::channel, 0, channel);
        block.SetValue(KindralTexmap::tiling, 0, tiling);
        Interval valid;
        map->Update(t, valid);
        EXPECT_EQ(valid, Interval(t, t + 1));
    }
    // The map at a cell coordinate, through the simulator's object space
    // (the default generator reads object coordinates).
    AColor AtCell(const Point3& c) const
    {
        // Undoes the frame's transform: cell (3, 2, 1) becomes object point (-0.5, -0.5, 0.5).
        ShadeContext context;
        context.pObj = Point3((c.x - 4) / 2, (c.y - 3) / 2, c.z / 2);
        return map->EvalColor(context);
    }

    CSimulator* simulator = nullptr;
    INode* simulatorNode = nullptr;
    std::string prefix;
    MapPtr map;
};

// Inside the grid, away from its last cells, where the sampler clamps.
const Point3 kInside[] = {{0, 0, 0}, {3, 2, 1}, {6, 4, 2}, {2.5f, 1.25f, 0.75f}, {5.9f, 0.1f, 2.5f}, {1, 4.5f, 2}};

TEST_F(KindralTexmapTest, GreyChannelsGiveTheirFieldAtCellsAndBetweenThem)
{
    struct Case {
        int channel;
        float (*field)(const Point3&);
    };
    for (const Case& c : {Case{KindralTexmap::kTemperature, TemperatureAt}, Case{KindralTexmap::kSmoke, SmokeAt},
                          Case{KindralTexmap::kFuel, FuelAt}}) {
        Show(c.channel);
        for (const Point3& p : kInside) {
            const AColor v = AtCell(p);
            // The tolerance grows with the value, since temperatures reach the hundreds: at cell
            // (6, 4, 2) the field is 247 and the allowance about 0.025.
            const float expected = c.field(p);
            EXPECT_NEAR(v.r, expected, 1e-4f * (1 + std::fabs(expected))) << c.channel;
            // One value fills all three colours, so they match exactly. Alpha gets a tolerance,
            // because a mean of three equal floats need not round back to the same float.
            EXPECT_EQ(v.r, v.g);
            EXPECT_EQ(v.r, v.b);
            EXPECT_NEAR(v.a, v.r, 1e-5f * (1 + std::fabs(expected)));
        }
    }
}

TEST_F(KindralTexmapTest, VectorChannelsGiveTheirThreeComponents)
{
    struct Case {
        int channel;
        Point3 (*field)(const Point3&);
    };
    for (const Case& c : {Case{KindralTexmap::kVelocity, VelocityAt}, Case{KindralTexmap::kRGB, ColorAt}}) {
        Show(c.channel);
        for (const Point3& p : kInside) {
            const AColor v = AtCell(p);
            // Alpha is expected to be the plain mean, not a length: the velocity at (3, 2, 1) is
            // (3, -2, 2), which gives 1.
            const Point3 e = c.field(p);
            EXPECT_NEAR(v.r, e.x, 1e-4f);
            EXPECT_NEAR(v.g, e.y, 1e-4f);
            EXPECT_NEAR(v.b, e.z, 1e-4f);
            EXPECT_NEAR(v.a, (e.x + e.y + e.z) / 3, 1e-4f);
        }
    }
}

// Tile folds the coordinate in place and returns whether it lies in the grid. It needs neither a
// map nor a simulator, hence no fixture.
TEST(KindralTexmapTiling, FoldsEachAxisIntoTheGrid)
{
    struct Case {
        int tiling;
        float c;
        bool inside;
        float expected;
    };
    const float n = 8;
    // On 8 cells, wrapping takes -19 to -19 + 24 = 5. Mirroring reflects at each border: 12
    // becomes 16 - 12 = 4, 20 becomes 20 - 16 = 4, and -11 becomes 11 and then 5. Single keeps
    // both ends, 0 and 8, and refuses whatever lies beyond. NaN is refused even when wrapping, as
    // it has no place in the grid.
    const Case cases[] = {
        {KindralTexmap::kSingle, 8.0f, true, 8.0f},
        {KindralTexmap::kSingle, 0.0f, true, 0.0f},
        {KindralTexmap::kSingle, 8.01f, false, 0},
        {KindralTexmap::kSingle, -0.01f, false, 0},
        {KindralTexmap::kWrap, 10.0f, true, 2.0f},
        {KindralTexmap::kWrap, -3.0f, true, 5.0f},
        {KindralTexmap::kWrap, -19.0f, true, 5.0f},
        {KindralTexmap::kMirror, 1.5f * n, true, 0.5f * n},
        {KindralTexmap::kMirror, 2.5f * n, true, 0.5f * n},
        {KindralTexmap::kMirror, 3.0f, true, 3.0f},
        {KindralTexmap::kMirror, -3.0f, true, 3.0f},
        {KindralTexmap::kMirror, -11.0f, true, 5.0f},
        {KindralTexmap::kWrap, NAN, false, 0},
    };
    for (const Case& c : cases) {
        float v = c.c;
        ASSERT_EQ(KindralTexmap::Tile(c.tiling, v, n), c.inside) << c.tiling << " " << c.c;
        // The coordinate means something only when Tile accepts it, so a refused one is not looked
        // at.
        if (c.inside) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, n);
            EXPECT_NEAR(v, c.expected, 1e-5f) << c.tiling << " " << c.c;
        }
    }
    float any = 1;
    // With no cells there is no period to fold by, so even a wrapping axis has to refuse.
    EXPECT_FALSE(KindralTexmap::Tile(KindralTexmap::kWrap, any, 0)) << "an axis without cells";
}

TEST_F(KindralTexmapTest, TilingModesShowTheGridOutsideIt)
{
    // Wrapped, 11 becomes 11 - 8 = 3; mirrored, it becomes 16 - 11 = 5. The modes therefore read
    // different cells, 124 against 126 in temperature.
    const Point3 outside(11, 2, 1);  // x past the 8 cells
    Show(KindralTexmap::kTemperature, KindralTexmap::kSingle);
    const AColor none = AtCell(outside);
    EXPECT_EQ(none.r, 0);
    EXPECT_EQ(none.a, 0) << "transparent black";
    Show(KindralTexmap::kTemperature, KindralTexmap::kWrap);
    EXPECT_NEAR(AtCell(outside).r, TemperatureAt(Point3(3, 2, 1)), 1e-3f);
    EXPECT_NEAR(AtCell(Point3(-5, 2, 1)).r, TemperatureAt(Point3(3, 2, 1)), 1e-3f);
    Show(KindralTexmap::kTemperature, KindralTexmap::kMirror);
    EXPECT_NEAR(AtCell(outside).r, TemperatureAt(Point3(5, 2, 1)), 1e-3f);
}

TEST_F(KindralTexmapTest, WithoutASimulatorShowsThePreviewPicture)
{
    KindralTexmap lonely(false);
    Interval valid;
    lonely.Update(0, valid);
    int ones = 0;
    for (int row = 0; row < KindralTexmap::kPreviewSize; ++row)
        for (int column = 0; column < KindralTexmap::kPreviewSize; ++column) {
            // Visits one point per picture element, with row 0 at the top, where v is 1. Column 47
            // gives u = 47/48, so u = 1, which would belong to the next repeat, is not reached.
            ShadeContext context;
            context.uvw = Point3(float(column) / 48, 1 - float(row) / 48, 0);
            const AColor c = lonely.EvalColor(context);
            const float expected = KindralTexmap::PreviewAt(context.uvw.x, context.uvw.y);
            EXPECT_TRUE(expected == 0 || expected == 1);
            EXPECT_EQ(c.r, expected);
            EXPECT_EQ(c.b, expected);
            // The picture is opaque even where it is black, unlike the transparent black outside a
            // single grid.
            EXPECT_EQ(c.a, 1);
            ones += expected == 1;
        }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 48 * 48) << "a picture, not a plain square";

    // A node that is no simulator's shows it too.
    INode* other = core().CreateObjectNode(nullptr, L"Other");
    lonely.GetParamBlock(0)->SetValue(KindralTexmap::node, 0, other);
    lonely.Update(0, valid);
    ShadeContext context;
    context.uvw = Point3(0.3f, 0.6f, 0);
    EXPECT_EQ(lonely.EvalColor(context).r, KindralTexmap::PreviewAt(0.3f, 0.6f));
}

TEST_F(KindralTexmapTest, InWorldCoordinatesTheMapFollowsTheSimulatorNode)
{
    // The generator now reads the context's world point p in place of pObj, so the map has to undo
    // the node's transform as well as the frame's.
    map->GetTheXYZGen()->SetCoordSystem(XYZ_WORLD);
    Show(KindralTexmap::kTemperature);
    // Cell (3, 2, 1) with the node at (10, 0, 0): object (-0.5, -0.5, 0.5).
    ShadeContext context;
    context.p = Point3(9.5f, -0.5f, 0.5f);
    EXPECT_NEAR(map->EvalColor(context).r, TemperatureAt(Point3(3, 2, 1)), 1e-3f);
    Matrix3 moved;
    moved.SetTrans(Point3(11, 0, 0));
    // One unit along x is two cells, so the world point that showed cell x = 3 now shows x = 1.
    // Moving the point by the same unit brings back 3.
    simulatorNode->SetNodeTM(0, moved);
    Show(KindralTexmap::kTemperature);
    EXPECT_NEAR(map->EvalColor(context).r, TemperatureAt(Point3(1, 2, 1)), 1e-3f);
    context.p = Point3(10.5f, -0.5f, 0.5f);
    EXPECT_NEAR(map->EvalColor(context).r, TemperatureAt(Point3(3, 2, 1)), 1e-3f);
}

TEST_F(KindralTexmapTest, AlphaIsOneMinusTheTransmittanceOfTheShadersOpacity)
{
    Show(KindralTexmap::kAlpha);
    const VolumeShader* shader = nullptr;
    KindralFrameData* frame = nullptr;
    // Fetches the shader and frame that the simulator readies for this node and time, so the
    // expected alpha is computed from the same settings the map uses.
    ASSERT_TRUE(simulator->PrepareSampling(simulatorNode, 0, true, shader, frame));
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(frame, nullptr);
    for (const Point3& p : kInside) {
        SampleRecord record;
        record.Clear();
        // The shader is sampled directly in cell coordinates, with only the transparency slot
        // asked for, while the map below goes through object space to the same cell.
        shader->Sample(GlimraUtils::Vector(p.x, p.y, p.z), record, SampleFlags::Slot(kTransparencySlot), nullptr, 0,
                       kDefaultSampler);
        const float o = record.value[kTransparencySlot];
        // The result is a logarithm of transmittance. With a table, the opacity picks one of 8000
        // entries by rounding: 0.5 reads entry 4000, while 1 would give 8000 and is clamped to
        // 7999. Negative values read entry 0. Without a table the opacity is scaled by the smoke
        // density.
        const float x = shader->opacityTable ? shader->opacityTable[std::clamp(int(std::lround(8000 * o)), 0, 7999)]
                                             : o * shader->smokeDensity;
        const AColor a = AtCell(p);
        // Transmittance is exp(x), so x = 0 gives alpha 0 and x = -0.693 gives about 0.5.
        EXPECT_NEAR(a.r, 1 - std::exp(x), 1e-4f);
        EXPECT_EQ(a.r, a.a);
        EXPECT_EQ(a.g, a.b);
    }
}

TEST_F(KindralTexmapTest, RenderThreadsSeeWhatOneThreadSees)
{
    // The points below run from -10 to 20 in x, -5 to 15 in y and -4 to 8 in z, so mirroring folds
    // coordinates on both sides of the grid. The one update happens here, before a thread starts.
    Show(KindralTexmap::kVelocity, KindralTexmap::kMirror);
    std::vector<Point3> points;
    for (int i = 0; i < 600; ++i)
        points.push_back(Point3(std::fmod(i * 0.731f, 30.0f) - 10, std::fmod(i * 0.377f, 20.0f) - 5,
                                std::fmod(i * 0.219f, 12.0f) - 4));
    std::vector<AColor> alone;
    for (const Point3& p : points)
        alone.push_back(AtCell(p));
    constexpr int kThreads = 6;
    // Sized in full beforehand, one row per thread, so no two workers write the same element and
    // none of the vectors grows while they run.
    std::vector<std::vector<AColor>> shared(kThreads, std::vector<AColor>(points.size()));
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&, w] {
            // Each worker starts at its own index, so they are at different points at the same
            // moment. Entries below w stay unset, which is why the comparison also starts at w.
            for (size_t i = size_t(w); i < points.size(); i += 1)
                shared[size_t(w)][i] = AtCell(points[i]);
        });
    for (std::thread& worker : workers)
        worker.join();
    for (int w = 0; w < kThreads; ++w)
        for (size_t i = size_t(w); i < points.size(); ++i) {
            // Exact equality is right here: the same point goes through the same arithmetic, so a
            // difference means that threads share changing state.
            EXPECT_EQ(shared[size_t(w)][i].r, alone[i].r);
            EXPECT_EQ(shared[size_t(w)][i].g, alone[i].g);
            EXPECT_EQ(shared[size_t(w)][i].b, alone[i].b);
        }
}

}  // namespace

// A simulator that renders with this very map: readying the simulator
// updates its render maps, and the map readies the simulator again. The
// map's nested update gives way; the outer one still shows the simulator.
// Each update is at a new tick of frame 0, so the simulator is readied anew.
TEST_F(KindralTexmapTest, ASimulatorRenderingWithItsOwnMapIsReadiedOnce)
{
    const Point3 cells[] = {{4, 3, 2}, {1.5f, 2.5f, 0.5f}, {7, 5, 3}};
    IParamBlock2& rend = *simulator->RendPB();
    // The four cases make two updates each, so the ticks run from 1 to 8 with none repeated.
    TimeValue t = 1;
    for (const ParamID slot : {rendpb::etxt, rendpb::dtxt})
        for (const int channel : {KindralTexmap::kEmissive, KindralTexmap::kAlpha}) {
            // Must come before Show, whose update is what starts the nested round through the
            // simulator.
            ASSERT_TRUE(rend.SetValue(slot, 0, static_cast<Texmap*>(map.get())));
            Show(channel, KindralTexmap::kSingle, t++);
            std::vector<AColor> own;
            for (const Point3& c : cells)
                own.push_back(AtCell(c));
            // Takes the map out of the slot again, so the next update has no nesting and gives the
            // reference colours. The cast tells the compiler which pointer overload of SetValue is
            // meant.
            rend.SetValue(slot, 0, static_cast<Texmap*>(nullptr));
            Show(channel, KindralTexmap::kSingle, t++);
            for (size_t i = 0; i < own.size(); ++i) {
                const AColor plain = AtCell(cells[i]);
                // Compared exactly: the nested update must leave no trace, and falling back to the
                // preview picture would show here too.
                EXPECT_EQ(own[i].r, plain.r) << slot << " " << channel << " " << i;
                EXPECT_EQ(own[i].a, plain.a) << slot << " " << channel << " " << i;
            }
        }
}
