// One step of the birth operator over a 128^3 cache frame on one thread,
// the default curves on temperature and smoke: a table look-up per curve and
// one random number per cell, plus the births.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/LoadAverage.h"
#include "foundation/cache/SGCompressor.h"
#include "max/objects/ParticleBirth.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleContainer.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

namespace {

constexpr int kCells = 128;

// The least particle system the birth operator can be run against: it reports no particles, no
// selection and a multiplier of 1.
class System : public Object, public IParticleObjectExt, public IPFSystem {
public:
    void* GetInterface(const Interface_ID& id) override
    {
        // The casts matter because the result is a void pointer: each base sits at its own address
        // inside the object, and a caller casting back to the interface needs that base's address,
        // not the start of the object.
        if (id == PARTICLEOBJECTEXT_INTERFACE)
            return static_cast<IParticleObjectExt*>(this);
        return id == PFSYSTEM_INTERFACE ? static_cast<IPFSystem*>(this) : nullptr;
    }
    int NumParticles() override { return 0; }
    // 1 << 30 is about 1.07 billion, far above the frame's 2,097,152 cells, so the allowance is no
    // practical limit on births.
    int GetBornAllowance() override { return 1 << 30; }
    float GetMultiplier(TimeValue) override { return 1.0f; }
    int NumParticlesSelected() override { return 0; }
    bool IsParticleSelected(int) override { return false; }
};

// Appends one record to the blob: the channel id, the payload length in 32-bit words, then the
// compressed bytes.
void AppendChannel(std::vector<int32_t>& blob, int id, const std::vector<float>& values, const IntPoint& size)
{
    SGCompressor<3> compressor;
    compressor.Compress(values.data(), size, 20, 0.0f, 1);
    // Dividing by 4 and adding 1 leaves room for a partial last word: 10 bytes take 3 words, and
    // so do 8. The unused tail stays zero from the resize below.
    const int32_t n = int32_t(compressor.ByteCount() / 4 + 1);
    blob.push_back(id);
    blob.push_back(n);
    const size_t at = blob.size();
    blob.resize(at + size_t(n), 0);
    std::memcpy(blob.data() + at, compressor.Bytes(), compressor.ByteCount());
}

// A fire's values: temperature and smoke rising through the weights' bumps.
std::string WriteFrame(const std::filesystem::path& folder)
{
    // The returned prefix lacks the "_1.ylk" ending, because the simulator is given the prefix as
    // its input and not a file name.
    const IntPoint size{kCells, kCells, kCells};
    std::vector<float> temperature, smoke;
    for (int k = 0; k < kCells; ++k)
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                // Values run from 600 to 1196 here and from 0 to 0.99 for smoke. Cell (1, 2, 3)
                // gives 1 + 6 + 21 = 28, hence 712 degrees, and smoke 0.10. With i innermost,
                // push_back stores x fastest.
                temperature.push_back(600.0f + 4.0f * float((i + 3 * j + 7 * k) % 150));
                smoke.push_back(float((5 * i + j + k) % 100) / 100.0f);
            }
    IFluidCore::VisualData frame;
    frame.gridSize = size;
    std::vector<int32_t> blob;
    AppendChannel(blob, 1, temperature, size);
    AppendChannel(blob, 2, smoke, size);
    // SetCount takes the number of integers while memcpy below takes bytes, hence the factor of 4
    // there.
    frame.blob.SetCount(int(blob.size()), nullptr, true);
    std::memcpy(frame.blob.Data(), blob.data(), blob.size() * 4);
    const std::string prefix = (folder / "sim").string();
    frame.Write((prefix + "_1.ylk").c_str(), 0);
    return prefix;
}

void BirthStep(benchmark::State& state)
{
    // The process id keeps two runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("particle_birth_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string prefix = WriteFrame(folder);
    Interface& core = *GetCOREInterface();
    core.SetQuietMode(1);
    auto* simulator = new CSimulator(false);
    INode* node = core.CreateObjectNode(simulator, L"Sim01");
    BindNewSimulatorNode(node);
    simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    ParticleBirth birth;
    birth.GetParamBlock(0)->SetValue(ParticleBirth::node, 0, node);
    System system;
    const int tpf = Interface::GetTicksPerFrame();
    size_t born = 0;
    for (auto _ : state) {
        // A new container per iteration makes every step begin with no particles. Init and Release
        // fall inside the timed region along with Proceed.
        ParticleContainer container;
        birth.Init(&container, &system, nullptr);
        // The step covers one frame, from tick 0 to tick tpf, which is the frame written as number
        // 1.
        PreciseTimeValue end{tpf, 0.0f};
        if (!birth.Proceed(&container, {0, 0.0f}, end, &system, nullptr))
            state.SkipWithError("the step failed");
        // Counted before Release, while the container still belongs to a live step; the sum
        // becomes the mean births per step below.
        born += size_t(container.Count());
        birth.Release(&container);
    }
    state.counters["born"] = double(born) / double(state.iterations());
    state.counters["load"] = LoadAverage();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BirthStep)->Unit(benchmark::kMillisecond);

}  // namespace
