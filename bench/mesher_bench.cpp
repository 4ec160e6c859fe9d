// Mesher::BuildMesh with the liquid mesh build's defaults in "Mesh" mode (a
// surface object at level -1000, no displacement, no smoothing, normals on)
// on two fields, on 1 and 8 jobs:
//   - a sphere of radius 100 in a 256^3 grid;
//   - a liquid slab after a dam break has run out: a 256 x 128 x 96 basin
//     filled to a third, with a travelling wave and ripples on top.
// Per run it reports the median seconds of each phase (from the mesher's own
// log lines), of the whole build, the vertex and triangle counts, the peak
// resident memory of the process so far (ru_maxrss: untouched reservations do
// not count), the bytes the build reserves (the 2,000,000-vertex and
// 4,000,000-triangle arrays and every job's local lists) and the load average.
//
//   mesher_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/PerfTimer.h"
#include "render/mesher/Mesher.h"

namespace {

using GlimraUtils::Vector;

class MeshModeSurface : public Mesher::WATERSURFACE {
public:
    MeshModeSurface()
    {
        level = -1000.0f;
        cameraPosition.Set(128.0f, -300.0f, 150.0f);
    }
    using Mesher::WATERSURFACE::Eval;
    Vector& Eval(Vector& out, const Vector&, int) const override
    {
        out.MakeZero();
        return out;
    }
};

struct Field {
    IntPoint size;
    std::vector<float> values;
};

Field Sample(IntPoint size, double (*f)(double, double, double))
{
    Field field{size, std::vector<float>(size_t(size.x) * size.y * size.z)};
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                field.values[IntPoint(x, y, z).LinearIndex(size)] = float(f(x, y, z));
    return field;
}

const Field& Sphere()
{
    static const Field field = Sample(IntPoint(256, 256, 256), [](double x, double y, double z) {
        return 100.0 - std::sqrt((x - 127.6) * (x - 127.6) + (y - 128.3) * (y - 128.3) + (z - 127.9) * (z - 127.9));
    });
    return field;
}

const Field& RunOutDamBreak()
{
    static const Field field = Sample(IntPoint(256, 128, 96), [](double x, double y, double z) {
        const double wave = 9.0 * std::exp(-(x - 190.0) * (x - 190.0) / 600.0);
        const double ripples = 1.5 * std::sin(0.21 * x + 0.05 * y) * std::cos(0.17 * y);
        return 32.0 + wave + ripples - z;
    });
    return field;
}

// The phase lines of a build, in log order, without their "#" prefix.
const char* const kPhases[] = {"march cubes build smap:", "march cubes vertices:", "march cubes interest:",
                               "mesher: extend time ", "mesher: normals "};
const char* const kPhaseNames[] = {"smap_s", "vertices_s", "interest_s", "connect_extend_s", "normals_s"};

std::map<std::string, double> ReadPhases(const std::string& path)
{
    std::map<std::string, double> seconds;
    std::ifstream log(path);
    std::string line;
    while (std::getline(log, line))
        for (size_t i = 0; i < std::size(kPhases); ++i)
            if (line.rfind(kPhases[i], 0) == 0)
                seconds[kPhaseNames[i]] = std::atof(line.c_str() + std::strlen(kPhases[i]));
    return seconds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ReservedMB(int threads)
{
    const double shared = double(Mesher::kReservedVertices) * sizeof(Mesher::VERTEX) +
                          double(Mesher::kReservedTriangles) * sizeof(Mesher::TRG);
    // Per job: the vertex pass's positions, triples and crossing cells, and
    // the connection pass's triangles.
    const double perJob = 500000.0 * sizeof(Vector) + 600000.0 * 4 + 500000.0 * 4 + 500000.0 * sizeof(Mesher::TRG);
    return (shared + threads * perJob) / 1e6;
}

void BuildMesh(benchmark::State& state, const Field& field)
{
    const int threads = int(state.range(0));
    const std::string logPath = "/tmp/mesher_bench_" + std::to_string(getpid()) + ".log";
    SetLogFilePath(logPath);
    MeshModeSurface surface;
    std::map<std::string, std::vector<double>> phases;
    std::vector<double> totals;
    int vertices = 0, triangles = 0;
    for (auto _ : state) {
        std::remove(logPath.c_str());
        PerfTimer timer;
        timer.Start();
        {
            Mesher mesher;
            mesher.Start(threads);
            mesher.BuildMesh(field.values.data(), &field.size, 0.0f, &surface, 1, 0, 1);
            vertices = mesher.vertices.Count();
            triangles = mesher.triangles.Count();
        }
        totals.push_back(timer.Lap());
        for (const auto& [name, seconds] : ReadPhases(logPath))
            phases[name].push_back(seconds);
    }
    SetLogFilePath("");
    std::remove(logPath.c_str());
    for (const auto& [name, seconds] : phases)
        state.counters[name] = Median(seconds);
    state.counters["build_s"] = Median(totals);
    state.counters["vertices"] = vertices;
    state.counters["triangles"] = triangles;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["reserved_MB"] = ReservedMB(threads);
    double load[1];
    state.counters["load1"] = getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

void BM_Sphere256(benchmark::State& state) { BuildMesh(state, Sphere()); }
void BM_RunOutDamBreak(benchmark::State& state) { BuildMesh(state, RunOutDamBreak()); }

// One then eight jobs, interleaved by field, several repetitions each.
BENCHMARK(BM_Sphere256)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RunOutDamBreak)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
