// The simulator's viewport display of a loaded 128^3 frame with every
// channel preview on, at stride 4 and 1, once into a window of no pixels
// (the display and the recording alone) and once into 640 x 480 (with the
// stand-in's rasterisation), and its hit test.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "LoadAverage.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SGCompressor.h"
#include "foundation/cache/VisualData.h"
#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ViewExp.h"

namespace {

// One synthetic frame is compressed, written to disk and loaded back through the simulator, and
// then its viewport drawing and hit test are timed. Scene does the setup in its constructor: it
// registers the classes, makes a bound and selected simulator, switches the previews on, writes
// the frame and loads it. Display and HitTest share that Scene through TheScene, so a parameter
// set by one stays set for the other. Each makes its own view.
constexpr int kCells = 128;

// One record of the frame's blob: id, word count, the compressed stream.
void AppendChannel(std::vector<int32_t>& blob, int id, const std::vector<float>& values)
{
    SGCompressor<3> compressor;
    compressor.Compress(values.data(), IntPoint(kCells, kCells, kCells), 12, 0.0f, 1);
    // Bytes rounded up to whole 32-bit words: 5 bytes take 2 words, 8 bytes also take 2.
    const int words = int((compressor.ByteCount() + 3) / 4);
    blob.push_back(id);
    blob.push_back(words);
    const size_t at = blob.size();
    // The zero fill covers the up to three padding bytes after the stream. The position is kept as
    // an index because resizing may move the storage.
    blob.resize(at + words, 0);
    std::memcpy(blob.data() + at, compressor.Bytes(), compressor.ByteCount());
}

// A simulator on a node, selected, showing a frame whose every channel
// lies partly in its preview's range; built once.
struct Scene {
    Scene()
    {
        folder = std::filesystem::temp_directory_path() / ("simulator_display_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
        Interface& core = *GetCOREInterface();
        core.SetQuietMode(1);
        for (int index : {0, 2, 3})
            if (!core.GetClassDirectory().FindClass(ClassDescriptorAt(index)->SuperClassID(),
                                                    ClassDescriptorAt(index)->ClassID()))
                core.GetClassDirectory().AddClass(ClassDescriptorAt(index));
        simulator = static_cast<CSimulator*>(
            static_cast<Animatable*>(core.CreateInstance(GEOMOBJECT_CLASS_ID, CSimulator::kClassID)));
        node = core.CreateObjectNode(simulator, L"Kindralis");
        BindNewSimulatorNode(node);
        node->SetSelected(1);
        // The simulator's grid is given the same size as the frame that WriteFrame stores.
        IParamBlock2& sim = *simulator->SimPB();
        for (ParamID id : {simpb::xc, simpb::yc, simpb::zc})
            sim.SetValue(id, 0, kCells);
        for (ParamID id : {commonpb::prv_temperature, commonpb::prv_smoke, commonpb::prv_uvw, commonpb::prv_velocity,
                           commonpb::prv_fuel})
            simulator->CommonPB()->SetValue(id, 0, 1);
        // Must come before LoadFrame, since it both writes the file and sets the parameter that
        // says where the frames are.
        WriteFrame();
        simulator->GetNodeExtender().LoadFrame(0);
    }
    // The Scene is a static local, so the folder and its frame go at program exit, after the last
    // benchmark.
    ~Scene() { std::filesystem::remove_all(folder); }

    void WriteFrame()
    {
        // With a fixed seed and one sequence for all channels, the order of the calls below
        // decides each channel's data; adding or moving a channel changes those after it.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0, 1);
        const size_t n = size_t(kCells) * kCells * kCells;
        auto channel = [&](float scale) {
            std::vector<float> values(n);
            // The first draw leaves about half the cells at zero, and a second draw spreads the
            // rest between 0 and the scale, so a temperature of 5000 is the upper bound and not
            // the usual value.
            for (float& v : values)
                v = unit(random) < 0.5f ? 0.0f : unit(random) * scale;
            return values;
        };
        std::vector<int32_t> blob;
        AppendChannel(blob, GridChannel::kTemperature, channel(5000));
        AppendChannel(blob, GridChannel::kSmoke, channel(1));
        for (int id : {GridChannel::kVelocityX, GridChannel::kVelocityY, GridChannel::kVelocityZ})
            AppendChannel(blob, id, channel(100));
        for (int id : {GridChannel::kRed, GridChannel::kGreen, GridChannel::kBlue})
            AppendChannel(blob, id, channel(1));
        AppendChannel(blob, GridChannel::kFuel, channel(1));
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint(kCells, kCells, kCells);
        frame.gridTransform = GlimraUtils::Transform(1);
        // Half the grid, 64 cells, in x and y but nothing in z, so the grid is centred on the node
        // sideways and stands on its floor.
        frame.gridTransform.offset = GlimraUtils::Vector(kCells / 2.0f, kCells / 2.0f, 0);
        // The count is in words, while the copy below needs bytes, hence its factor of 4.
        frame.blob.SetCount(int(blob.size()), nullptr, true);
        std::memcpy(frame.blob.Data(), blob.data(), blob.size() * 4);
        const std::string prefix = (folder / "sim").string();
        // The file name is the prefix plus the frame number and extension; the parameter below
        // gets the prefix alone, and LoadFrame(0) is to find frame 0 from it.
        frame.Write((prefix + "_0.ylk").c_str(), 0);
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    }

    std::filesystem::path folder;
    CSimulator* simulator = nullptr;
    INode* node = nullptr;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// Arguments: the stride's prv_dwnsmp, and the window's width (0: no pixels).
void Display(benchmark::State& state)
{
    Scene& scene = TheScene();
    // The value is one less than the stride: 3 draws every fourth cell and 0 draws every cell. It
    // stays on the shared simulator after the run.
    scene.simulator->CommonPB()->SetValue(commonpb::prv_dwnsmp, 0, int(state.range(0)));
    ViewExp view;
    // Keeps the 4 to 3 shape: a width of 640 gives 480 rows, and 0 gives a window without pixels.
    view.getGW()->SetViewport(int(state.range(1)), int(state.range(1) * 3 / 4));
    Matrix3 front;
    // With this row and the next, world z points up in the view and world y runs along its depth.
    // The translation of -64 then brings the middle of the 128-cell height to the centre.
    front.SetRow(1, {0, 0, -1});
    front.SetRow(2, {0, 1, 0});
    front.SetTrans({0, -64, -1000});
    view.SetOrthographic(front, 0.25f);
    size_t triangles = 0;
    for (auto _ : state) {
        // Without this the recordings would pile up from pass to pass, and the triangle count
        // would cover more than one display.
        view.getGW()->ClearRecordings();
        scene.simulator->Display(0, scene.node, &view, 0);
        triangles = view.getGW()->Triangles().size();
    }
    state.counters["triangles"] = double(triangles);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(Display)->Args({3, 0})->Args({3, 640})->Args({0, 0})->Args({0, 640})->Unit(benchmark::kMillisecond);

void HitTest(benchmark::State& state)
{
    Scene& scene = TheScene();
    ViewExp view;
    view.getGW()->SetViewport(640, 480);
    // The centre of the 640 x 480 window set above.
    IPoint2 point{320, 240};
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.simulator->HitTest(0, scene.node, POINT_RGN, 0, 0, &point, &view));
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(HitTest)->Unit(benchmark::kMicrosecond);

}  // namespace
