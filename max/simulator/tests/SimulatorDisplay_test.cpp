// The simulator in a viewport: its boxes, the point preview of a cache
// frame, the light markers, the pick and the bounding boxes.
#include <cmath>
#include <vector>

#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/simulator/display/PointPreview.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ViewExp.h"
#include "shading/Blackbody.h"

namespace {

using PointPreview::Settings;
using PointPreview::Values;

constexpr uint32_t kGreenPixel = 0xFF00FF00;
// The colours tell the recorded lines apart: green for the simulator's grid box, grey for the
// limits box, blue for light markers and the section's outline.
const Point3 kGreen(0, 1, 0), kGrey(0.8f, 0.8f, 0.8f), kBlue(0, 0, 1);

// An orthographic front view, world x right and z up, centred on (cx, *, cz).
void FrontView(ViewExp& view, int width, int height, float unitsPerPixel, float cx, float cz)
{
    // The rows say where the world axes go in the view: x to the right, y away from the viewer, z
    // up. The translation brings (cx, 0, cz) to the middle of the window, 1000 units in front of
    // the eye.
    Matrix3 axes;
    axes.SetRow(0, {1, 0, 0});
    axes.SetRow(1, {0, 0, -1});
    axes.SetRow(2, {0, 1, 0});
    axes.SetTrans({-cx, -cz, -1000});
    view.getGW()->SetViewport(width, height);
    view.SetOrthographic(axes, unitsPerPixel);
}

// Counts polylines, not their segments, and compares colours exactly, so a shaded or blended
// colour doesn't count.
int CountColour(const GraphicsWindow& window, const Point3& colour)
{
    int n = 0;
    for (const GraphicsWindow::Polyline& line : window.Polylines())
        n += line.colour == colour;
    return n;
}

// The columns (or rows) of the window more than 150 pixels of which are green.
std::vector<int> FullLines(const GraphicsWindow& window, bool columns)
{
    std::vector<int> found;
    // Lines are indexed across the window in one direction, and length is how far each runs in the
    // other.
    const int lines = columns ? window.Width() : window.Height(), length = columns ? window.Height() : window.Width();
    for (int i = 0; i < lines; ++i) {
        int n = 0;
        for (int k = 0; k < length; ++k)
            n += (columns ? window.Pixel(i, k) : window.Pixel(k, i)) == kGreenPixel;
        // The box is 200 pixels wide at 20 pixels a cell, so a full line passes the threshold
        // while short ticks and the lines that cross at right angles don't.
        if (n > 150)
            found.push_back(i);
    }
    return found;
}

class SimulatorDisplayTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Kindralis", &node);
        // Ten cells a side of size 1 make the box (-5, -5, 0) to (5, 5, 10) around the pivot; the
        // pixel positions and bounds in the tests rest on this.
        SetInt(simulator->SimPB(), simpb::xc, 10);
        SetInt(simulator->SimPB(), simpb::yc, 10);
        SetInt(simulator->SimPB(), simpb::zc, 10);
        simulator->SimPB()->SetValue(simpb::cellsz, 0, 1.0f);
        // The preview is drawn only for a selected node, so the tests start from a selected one.
        node->SetSelected(1);
    }
    static void SetInt(IParamBlock2* block, ParamID id, int v) { block->SetValue(id, 0, v); }
    IParamBlock2& Common() { return *simulator->CommonPB(); }

    // Frame 0 of the input sequence: the grid's cells with these channels,
    // cell size 1 and the pivot at the bottom face's centre.
    void WriteFrame(const std::vector<std::pair<int, std::vector<float>>>& channels, float mirror = 1)
    {
        IFluidCore::VisualData frame;
        // The transform leads from object space to cells, so the object's origin lands at cell (5,
        // 5, 0). With mirror -1 the cell's x is 5 minus the object's x.
        frame.gridSize = IntPoint(10, 10, 10);
        frame.gridTransform = GlimraUtils::Transform(GlimraUtils::Matrix({mirror, 0, 0}, {0, 1, 0}, {0, 0, 1}),
                                                     GlimraUtils::Vector(5, 5, 0));
        std::vector<int32_t> blob;
        for (const auto& [id, values] : channels)
            ylktest::AppendRecord(blob, id, ylktest::Compressed(values, frame.gridSize));
        ylktest::SetBlob(frame, blob);
        const std::string prefix = (folder / "sim").string();
        ASSERT_TRUE(frame.Write((prefix + "_0.ylk").c_str(), 0));
        // The parameter takes the sequence's prefix without the frame number; the file itself has
        // _0.ylk added.
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
    ViewExp view;
};

TEST(PointPreviewTest, CellColoursByTheRangeRule)
{
    Settings s;
    // A range holds its switch, its two limits and the colours at these limits; values between
    // them blend, so 1500 gives half red and half blue.
    s.ranges[PointPreview::kTemperature] = {true, 1000, 2000, {1, 0, 0}, {0, 0, 1}};
    s.ranges[PointPreview::kSmoke] = {true, 0, 1, {0, 1, 0}, {0, 1, 0}};
    //            t1    t2    mean   t1+smoke  smoke out  both high
    std::vector<float> temperature = {1000, 2000, 1500, 1000, 1000, 2000}, smoke = {-1, -1, -1, 0.5f, 5, 1};
    // The values only point at the two vectors, which must outlive the calls below.
    Values v;
    v.temperature = temperature.data();
    v.smoke = smoke.data();
    struct Case {
        int cell;
        // With all set, a cell is drawn only if each shown channel is in range. Without it, the
        // channels in range are averaged: cell 3 has red and green, giving (0.5, 0.5, 0), while
        // cell 4's smoke of 5 drops out and leaves red.
        bool all, drawn;
        Point3 colour;
    };
    const Case cases[] = {
        {0, false, true, {1, 0, 0}},       {1, false, true, {0, 0, 1}}, {2, false, true, {0.5f, 0, 0.5f}},
        {3, false, true, {0.5f, 0.5f, 0}}, {4, false, true, {1, 0, 0}}, {4, true, false, {}},
        {5, false, true, {0, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        s.allChannels = c.all;
        Point3 colour;
        // Starts as true so that the check below proves the call sets it, since no velocity takes
        // part here.
        bool speed = true;
        ASSERT_EQ(PointPreview::CellColour(s, v, c.cell, colour, speed), c.drawn) << c.cell;
        EXPECT_FALSE(speed);
        if (c.drawn) {
            EXPECT_NEAR(colour.x, c.colour.x, 1e-6) << c.cell;
            EXPECT_NEAR(colour.y, c.colour.y, 1e-6) << c.cell;
            EXPECT_NEAR(colour.z, c.colour.z, 1e-6) << c.cell;
        }
    }
    // the mean is capped at 1, and the black body replaces the temperature's colours
    s.ranges[PointPreview::kSmoke] = {true, 0, 1, {4, 4, 4}, {4, 4, 4}};
    s.allChannels = false;
    Point3 colour;
    bool speed = false;
    ASSERT_TRUE(PointPreview::CellColour(s, v, 3, colour, speed));
    // The mean of (1, 0, 0) and (4, 4, 4) is (2.5, 2, 2), and each part is cut to 1.
    EXPECT_EQ(colour, Point3(1, 1, 1));
    s.ranges[PointPreview::kSmoke].shown = false;
    s.blackBody = true;
    ASSERT_TRUE(PointPreview::CellColour(s, v, 2, colour, speed));
    GlimraUtils::Color xyz;
    // The expected colour is built from the same black body functions, then scaled by 1/6000 and
    // capped at 1.
    BlackbodyXYZ(1500, xyz);
    XYZToRGB(xyz, 0);
    EXPECT_NEAR(colour.x, std::min(xyz.r / 6000, 1.0f), 1e-6);
    EXPECT_NEAR(colour.z, std::min(xyz.b / 6000, 1.0f), 1e-6);
    EXPECT_GT(colour.x, colour.z);  // 1500 K glows red
}

TEST(PointPreviewTest, StrideClampsTheDownsampling)
{
    // The stride is the setting plus one, with the setting held between 0 and 100: -3 counts as 0
    // and 250 as 100.
    for (auto [downsampling, stride] : {std::pair{-3, 1}, {0, 1}, {4, 5}, {100, 101}, {250, 101}})
        EXPECT_EQ(PointPreview::Stride(downsampling), stride) << downsampling;
}

TEST_F(SimulatorDisplayTest, CellLinesOrTicksInAFrontView)
{
    for (bool cells : {true, false}) {
        SetInt(&Common(), commonpb::gridcells, cells);
        FrontView(view, 260, 260, 0.05f, 0, 5);  // 20 pixels a cell
        simulator->Display(0, node, &view, 0);
        GraphicsWindow& window = *view.getGW();
        const std::vector<int> columns = FullLines(window, true), rows = FullLines(window, false);
        // Ten cells have 11 lines across. With ticks only the two outer edges run the full length,
        // 200 pixels apart.
        ASSERT_EQ(columns.size(), cells ? 11u : 2u) << cells;
        ASSERT_EQ(rows.size(), cells ? 11u : 2u) << cells;
        for (size_t i = 1; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i] - columns[i - 1], cells ? 20 : 200);
            EXPECT_EQ(rows[i] - rows[i - 1], cells ? 20 : 200);
        }
        EXPECT_EQ(CountColour(window, kGrey), 0);
    }
}

TEST_F(SimulatorDisplayTest, LimitsBoxOnlyWithAdaptiveAndMaximum)
{
    // Room to grow by three cells at -x, so the limits box is not the same as the grid's.
    SetInt(simulator->SimPB(), simpb::expxneg, 3);
    for (auto [adaptive, maximum] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        SetInt(simulator->SimPB(), simpb::adaptive, adaptive);
        SetInt(simulator->SimPB(), simpb::maxexp, maximum);
        // Recordings add up over calls to Display, so the previous round's lines must go first.
        view.getGW()->ClearRecordings();
        simulator->Display(0, node, &view, 0);
        // The limits box is recorded as one polyline for each of its 12 edges.
        EXPECT_EQ(CountColour(*view.getGW(), kGrey), adaptive && maximum ? 12 : 0) << adaptive << maximum;
    }
}

TEST_F(SimulatorDisplayTest, PreviewDrawsOneTriangleForEachCellInRange)
{
    std::vector<float> temperature(1000, 0), smoke(1000, 0);
    for (int i = 0; i < 1000; i += 7)
        temperature[i] = 3000;  // in the shipped temperature range
    WriteFrame({{GridChannel::kTemperature, temperature}, {GridChannel::kSmoke, smoke}});
    FrontView(view, 100, 100, 0.2f, 0, 5);
    GraphicsWindow& window = *view.getGW();
    // Display changes the render limits while it draws and must put them back, so the value is
    // kept for comparison.
    const uint32_t before = window.getRndLimits();
    simulator->Display(0, node, &view, 0);
    EXPECT_EQ(window.getRndLimits(), before);
    // All the triangles go out in one batch; drawing them singly would show up as loose triangles.
    EXPECT_EQ(window.TriangleBatches(), 1);
    EXPECT_EQ(window.LooseTriangles(), 0);
    auto* frame = static_cast<KindralFrameData*>(simulator->GetSimData(node));
    ASSERT_NE(frame, nullptr);
    // The expected count is taken from the loaded channel rather than the vector above, because
    // the stored values have been through compression.
    const float* t = frame->GetChannel(GridChannel::kTemperature);
    size_t expected = 0;
    for (int i = 0; i < 1000; ++i)
        expected += t[i] >= 1000 && t[i] <= 10000;
    EXPECT_EQ(window.Triangles().size(), expected);
    // the frame's box is the grid's, in red and in the same cell style
    EXPECT_EQ(CountColour(window, Point3(1, 0, 0)), CountColour(window, kGreen));
}

TEST_F(SimulatorDisplayTest, DisplayRules)
{
    WriteFrame({{GridChannel::kTemperature, std::vector<float>(1000, 3000)}});
    GraphicsWindow& window = *view.getGW();
    // a second node of the simulator, whose runtime part is the first's
    INode* other = core().CreateObjectNode(simulator, L"Other");
    // Both nodes are selected, so only the absence of a runtime part can keep the second from
    // being drawn.
    other->SetSelected(1);
    struct Case {
        const char* what;
        // Group nodes and nodes without a runtime part draw nothing at all. An unselected node or
        // an inactive view loses only the preview and keeps the boxes.
        bool groupNode, selected, active, otherNode;
        size_t triangles;
        bool boxes;
    };
    const Case cases[] = {
        {"shown", false, true, true, false, 1000, true},        {"group node", true, true, true, false, 0, false},
        {"unselected", false, false, true, false, 0, true},     {"inactive view", false, true, false, false, 0, true},
        {"no runtime part", false, true, true, true, 0, false},
    };
    for (const Case& c : cases) {
        node->SetUserPropString("kvq_system_id", c.groupNode ? "3" : "");
        node->SetSelected(c.selected);
        view.SetActive(c.active);
        window.ClearRecordings();
        // A value set beforehand shows whether Display restores what it found and doesn't merely
        // reset the limits. The stack is compared as well, so pushes and pops must balance on each
        // path, early returns included.
        window.setRndLimits(0x20);
        const std::vector<uint32_t> stacked = window.LimitStack();
        simulator->Display(0, c.otherNode ? other : node, &view, 0);
        EXPECT_EQ(window.Triangles().size(), c.triangles) << c.what;
        EXPECT_EQ(CountColour(window, kGreen) > 0, c.boxes) << c.what;
        EXPECT_EQ(window.getRndLimits(), 0x20u) << c.what;
        EXPECT_EQ(window.LimitStack(), stacked) << c.what;
        window.setRndLimits(0);
    }
}

TEST_F(SimulatorDisplayTest, LightMarkersAreOctahedraInWorldSpace)
{
    VolumeShader::ALight light{};
    light.position = GlimraUtils::Vector(3, 4, 5);
    light.size = 2;
    simulator->GetNodeExtender().shader->additionalLights.push_back(light);
    // The marker's radius is the light's size times this factor: 2 * 1.5 = 3.
    simulator->RendPB()->SetValue(rendpb::radmult, 0, 1.5f);
    Matrix3 moved;
    moved.SetTrans({100, 0, 0});
    // The node is moved by 100 while the light keeps its world position, so a marker drawn with
    // the node's transform would land far from (3, 4, 5).
    node->SetNodeTM(0, moved);
    simulator->Display(0, node, &view, 0);
    const GraphicsWindow& window = *view.getGW();
    ASSERT_EQ(CountColour(window, kBlue), 1);
    const GraphicsWindow::Polyline& marker = window.Polylines().back();
    // An octahedron has 12 edges and four of them meet at each corner, so a single closed line of
    // 12 points can follow each edge once. Every point is a corner, at the full radius from the
    // centre.
    ASSERT_EQ(marker.points.size(), 12u);
    for (const Point3& p : marker.points)
        EXPECT_NEAR((p - Point3(3, 4, 5)).Length(), 3.0f, 1e-4);
    EXPECT_TRUE(window.getTransform() == Matrix3());
}

TEST_F(SimulatorDisplayTest, PicksTheBoxesThePivotAndTheFrame)
{
    FrontView(view, 200, 200, 0.1f, 0, 5);  // the grid from pixel 50 to 150 across, 50 to 150 down
    struct Case {
        bool showGrid, frame;
        IPoint2 at;
        bool hits;
    };
    // At 10 pixels a unit the box edges are hit and its empty middle is not; 39 is 11 pixels off
    // the edge and misses. With the grid hidden, (100, 150) is the pivot at z 0, and the left edge
    // can be hit again only once a frame with the same box is loaded.
    const Case cases[] = {
        {true, false, {50, 100}, true},  {true, false, {100, 50}, true},   {true, false, {100, 100}, false},
        {true, false, {39, 100}, false}, {false, false, {100, 150}, true}, {false, false, {50, 100}, false},
        {false, true, {50, 100}, true},
    };
    for (const Case& c : cases) {
        SetInt(&Common(), commonpb::showgrid, c.showGrid);
        // A loaded frame stays with the simulator, so the case that needs it comes last; before
        // the others it would add its own box to them.
        if (c.frame) {
            WriteFrame({{GridChannel::kTemperature, std::vector<float>(1000, 0)}});
            simulator->GetNodeExtender().LoadFrame(0);
        }
        IPoint2 at = c.at;
        const uint32_t before = view.getGW()->getRndLimits();
        EXPECT_EQ(simulator->HitTest(0, node, POINT_RGN, 0, 0, &at, &view) != 0, c.hits)
            << c.showGrid << c.frame << " " << at.x << " " << at.y;
        EXPECT_EQ(view.getGW()->getRndLimits(), before);
    }
}

// The hit test checks the boxes' edges, so the box's projected centre
// picks only in a view where an edge crosses it: along the box's diagonal
// the near and the far corner both project onto it.
TEST_F(SimulatorDisplayTest, PicksAtTheBoxCentreInAViewAlongItsDiagonal)
{
    Box3 grid;
    simulator->GetGridBox(0, &grid);
    const Point3 centre = (grid.pmin + grid.pmax) * 0.5f;
    // The view's z axis points back at the viewer, so laying it along the diagonal makes the view
    // look straight down that diagonal.
    const Point3 back = Normalize(grid.pmax - grid.pmin);
    // The cross product with world z gives a level axis to the right. It needs a diagonal that
    // isn't vertical, which holds for a box with width.
    const Point3 right = Normalize(Point3(0, 0, 1) ^ back);
    Matrix3 viewToWorld;
    viewToWorld.SetRow(0, right);
    viewToWorld.SetRow(1, back ^ right);
    viewToWorld.SetRow(2, back);
    // The eye stands 40 units from the centre. Half the diagonal is about 8.7 units, so the whole
    // box lies in front of it.
    viewToWorld.SetTrans(centre + back * 40.0f);
    view.getGW()->SetViewport(200, 160);
    // SetPerspective takes the way from world to view, hence the inverse.
    view.SetPerspective(Inverse(viewToWorld), 0.8f);
    Point3 screen;
    ASSERT_TRUE(view.getGW()->ProjectWorld(centre, screen));
    IPoint2 at(int(std::lround(screen.x)), int(std::lround(screen.y)));
    EXPECT_NE(simulator->HitTest(0, node, POINT_RGN, 0, 0, &at, &view), 0) << at.x << " " << at.y;
}

TEST_F(SimulatorDisplayTest, BoundingBoxes)
{
    Box3 local, world;
    simulator->GetLocalBoundBox(0, node, &view, local);
    EXPECT_EQ(local.pmin, Point3(-5, -5, 0));
    EXPECT_EQ(local.pmax, Point3(5, 5, 10));
    Matrix3 moved;
    moved.SetTrans({100, 0, 0});
    node->SetNodeTM(0, moved);
    for (bool velocity : {false, true}) {
        SetInt(&Common(), commonpb::prv_velocity, velocity);
        simulator->GetWorldBoundBox(0, node, &view, world);
        // Velocity arrows reach beyond the cells, so the box grows by 4 units on each side while
        // that preview is on.
        const float grow = velocity ? 4.0f : 0.0f;
        EXPECT_EQ(world.pmin, Point3(95 - grow, -5 - grow, -grow)) << velocity;
        EXPECT_EQ(world.pmax, Point3(105 + grow, 5 + grow, 10 + grow)) << velocity;
    }
    // Turned off again, as the extra margin would hide the widening by particles checked below.
    SetInt(&Common(), commonpb::prv_velocity, 0);
    // a mirrored frame still widens the box the right way round
    WriteFrame({{GridChannel::kTemperature, std::vector<float>(1000, 0)}}, -1);
    auto& frame = simulator->GetNodeExtender();
    frame.LoadFrame(0);
    ASSERT_NE(frame.player.current, nullptr);
    frame.player.current->particleBounds = BBox({-3, 0, 0}, {0, 1, 12});  // cells: beyond x-min and z-max
    simulator->GetLocalBoundBox(0, node, &view, local);
    // The mirror swaps which corner is smaller in x, so transforming the two corners without
    // sorting them would give an inverted box.
    EXPECT_LE(local.pmin.x, local.pmax.x);
    EXPECT_FLOAT_EQ(local.pmax.x, 8);  // mirrored: cell -3 lies at object x 8
    EXPECT_FLOAT_EQ(local.pmax.z, 12);
    // The far grid edge, cell 10, lies at 5 - 10 = -5 and is untouched by the particles, which
    // reach out only on the other side.
    EXPECT_FLOAT_EQ(local.pmin.x, -5);
}

TEST_F(SimulatorDisplayTest, SectionLayerRoundsDownToTheStride)
{
    WriteFrame({{GridChannel::kTemperature, std::vector<float>(1000, 3000)}});
    SetInt(&Common(), commonpb::prv_sect, 1);
    SetInt(&Common(), commonpb::prv_sect_axis, 2);
    SetInt(&Common(), commonpb::prv_sect_lvl, 7);
    SetInt(&Common(), commonpb::prv_dwnsmp, 2);  // stride 3: layer 6
    simulator->Display(0, node, &view, 0);
    const GraphicsWindow& window = *view.getGW();
    // Layer 7 / 3 * 3 = 6 is drawn, with four positions each in x and y, hence 4 * 4 triangles.
    ASSERT_EQ(window.Triangles().size(), 16u);  // x and y at 0, 3, 6, 9
    for (const GraphicsWindow::Triangle& t : window.Triangles()) {
        const Point3 centre = (t.points[0] + t.points[1] + t.points[2]) * (1.0f / 3);
        // The triangle is centred in its cell, so layer 6 lies at z 6.5.
        EXPECT_NEAR(centre.z, 6.5f, 1e-4);
    }
    // the outline stands at the level itself, across the frame's box
    ASSERT_EQ(CountColour(window, kBlue), 1);
    for (const GraphicsWindow::Polyline& line : window.Polylines())
        if (line.colour == kBlue) {
            EXPECT_TRUE(line.closed);
            ASSERT_EQ(line.points.size(), 4u);
            for (const Point3& p : line.points) {
                EXPECT_FLOAT_EQ(p.z, 7);
                EXPECT_FLOAT_EQ(std::fabs(p.x), 5);
            }
        }
}

TEST_F(SimulatorDisplayTest, MeshModeSkipsThePreview)
{
    WriteFrame({{GridChannel::kTemperature, std::vector<float>(1000, 3000)}});
    SetInt(&Common(), commonpb::showmesh, 1);
    VolumeShader::ALight light{};
    // With a light present, the missing blue lines show that the markers are skipped too and not
    // merely absent.
    light.size = 1;
    simulator->GetNodeExtender().shader->additionalLights.push_back(light);
    GraphicsWindow& window = *view.getGW();
    window.setRndLimits(0x20);
    simulator->Display(0, node, &view, 0);
    EXPECT_TRUE(window.Triangles().empty());
    EXPECT_EQ(CountColour(window, kBlue), 0);
    EXPECT_GT(CountColour(window, kGreen), 0);
    EXPECT_EQ(window.getRndLimits(), 0x20u);
    // Only the value set before the call may remain: an unmatched push would leave a second entry.
    EXPECT_EQ(window.LimitStack(), std::vector<uint32_t>{0x20});
}

TEST_F(SimulatorDisplayTest, VelocityInRangeDrawsArrowsAlongTheFlow)
{
    // The flow is straight up with the same speed in each cell, so all arrows must look alike.
    const std::vector<float> zero(1000, 0), up(1000, 50);
    WriteFrame({{GridChannel::kVelocityX, zero}, {GridChannel::kVelocityY, zero}, {GridChannel::kVelocityZ, up}});
    SetInt(&Common(), commonpb::prv_velocity, 1);
    FrontView(view, 100, 100, 0.2f, 0, 5);
    simulator->Display(0, node, &view, 0);
    const GraphicsWindow& window = *view.getGW();
    ASSERT_EQ(window.Triangles().size(), 1000u);
    for (const GraphicsWindow::Triangle& t : window.Triangles()) {
        // Points 0 and 2 are the ends of the arrow's base, whose middle is the cell's centre;
        // point 1 is the tip.
        const Point3 base = (t.points[0] + t.points[2]) * 0.5f;  // the centre
        const Point3 tip = t.points[1] - base;
        EXPECT_NEAR(tip.x, 0, 1e-4);
        EXPECT_NEAR(tip.y, 0, 1e-4);
        // The speed is 50, yet the arrow is one unit long, so the length follows the cell size and
        // the velocity gives only the direction.
        EXPECT_NEAR(tip.z, 1, 1e-4);  // one cell along the flow at stride 1
        EXPECT_NEAR(std::fmod(base.z, 1.0f), 0.5f, 1e-4);
    }
}

}  // namespace
