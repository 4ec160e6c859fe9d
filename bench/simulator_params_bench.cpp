// The simulator's parameter blocks: making the three blocks of a new
// simulator from their tables, a set of the smoothing channel, which runs
// the two channel accessors, a whole new simulator, and a setting read by
// name as the volume shader reads it, on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include "LoadAverage.h"
#include "max/framework/BaseComponent.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/SimulatorDescriptor.h"
#include "max/simulator/params/ParamBlocks.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

// Holds the blocks as references 0 to 2, as the simulator does.
class Owner : public CBaseComponent {
public:
    ~Owner() override { Clear(); }
    void Clear()
    {
        for (ReferenceTarget*& ref : refs) {
            if (ref)
                ref->DeleteThis();
            ref = nullptr;
        }
    }
    int NumRefs() override { return 3; }
    ReferenceTarget* GetReference(int i) override { return refs[i]; }
    int NumParamBlocks() override { return 3; }
    IParamBlock2* GetParamBlock(int i) override { return static_cast<IParamBlock2*>(refs[i]); }

    ReferenceTarget* refs[3] = {nullptr, nullptr, nullptr};

protected:
    void SetReference(int i, ReferenceTarget* target) override { refs[i] = target; }
};

void MakeTheThreeBlocks(benchmark::State& state)
{
    Owner owner;
    for (auto _ : state) {
        SimulatorDescriptor().MakeAutoParamBlocks(&owner);
        benchmark::DoNotOptimize(owner.refs[2]);
        owner.Clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(MakeTheThreeBlocks);

void SetTheSmoothingChannel(benchmark::State& state)
{
    Owner owner;
    SimulatorDescriptor().MakeAutoParamBlocks(&owner);
    IParamBlock2& rend = *owner.GetParamBlock(kRendPBRef);
    const int channels[] = {1, 2, 101, 10};
    int i = 0;
    for (auto _ : state) {
        rend.SetValue(rendpb::sm_ch, 0, channels[i]);
        i = (i + 1) & 3;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(SetTheSmoothingChannel);

void ConstructASimulator(benchmark::State& state)
{
    for (auto _ : state) {
        auto* simulator = new CSimulator(true);
        benchmark::DoNotOptimize(simulator->SimPB());
        simulator->DeleteThis();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(ConstructASimulator);

// One simulator shared by every thread of the run; reads only.
CSimulator* sharedSimulator = nullptr;

void GetParamFloatByName(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        sharedSimulator = new CSimulator(true);
        sharedSimulator->SimPB()->SetValue(simpb::cellsz, 0, 0.5f);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sharedSimulator->GetParamFloat(L"cellsz", 0.0, 0));
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        state.counters["load_average"] = LoadAverage();
        sharedSimulator->DeleteThis();
        sharedSimulator = nullptr;
    }
}
BENCHMARK(GetParamFloatByName)->Threads(1)->Threads(8);

}  // namespace
