// The scene runner's side of SetSolverParams: a scene file's settings read
// as "Sim PB" names, with the values the runner takes for names a scene does
// not set, handed to the simulator's one translation.
#include <map>

#include "max/driver/SimulatorSettings.h"
#include "max/simulator/SolverParamTranslation.h"

namespace {

// The scene runner's values for the settings a scene leaves out; they go
// with the runner once it builds its scenes in the host, whose block tables
// hold the simulator's own.
const std::map<std::string, double>& Defaults()
{
    // The keys serve twice: they supply defaults and form the list SolverParamNames returns.
    // Lookups are exact, so the spellings must stay as they are.
    static const std::map<std::string, double> defaults = {
    {"liquid", 0.0}, {"cellsz", 1.0}, {"farstr", 1.0}, {"timescale", 1.0}, {"resim_resimulate_grid", 0.0},
    {"prealloc_mem", 0.0}, {"refltype", 0.0}, {"gmul", 1.0}, {"adv step", 8.0}, {"spflimit0", 0.1},
    {"spflimit1", 1000.0}, {"reflprec", 4.0}, {"resim_consq", 4.0}, {"resim_ampres", 0.0}, {"velvort", 0.0},
    {"vorticity", 0.05}, {"pressdec", 0.0}, {"adaptive", 1.0}, {"grid_treshold", 700.0}, {"cooling", 1.0},
    {"smoke_bcy", 0.0}, {"fuel_bcy", 0.0}, {"fmm", 1.0}, {"fl_energy", 10.0}, {"fl_propg", 0.0},
    {"fl_ignition", 0.0}, {"rand", 0.0}, {"rndfrq", 0.0}, {"smdiss", 0.0}, {"strongsurf", 0.0}, {"lqsteps", 1.0},
    {"lqad", 0.0}, {"lqsharpness", 1.0}, {"lqsurft", 0.0}, {"lqdens", 1000.0}, {"advtype", 0.0}, {"drying", 0.0},
    {"limitby", 0.0}, {"limit", 0.0}, {"lqvisc", 0.8}, {"objvox", 0.0}, {"adapt_margin", 0.0}, {"nearzone", 3.0},
    {"nearstr", 1.0}, {"hold", 0.0}, {"REYNOLDS", 0.0}, {"nonnewt", 0.0}, {"initfill", 0.0}, {"flevel", 0.0},
    {"fbirth", 4.0}, {"fbthres", 50.0}, {"fhlf", 1.0}, {"foutlife", 0.0}, {"fsize", 0.0}, {"fsizevar", 0.0},
    {"fshrink", 0.0}, {"fszdstrb", 100.0}, {"fcycles", 8.0}, {"frise", 0.0}, {"ffall", 0.0}, {"fsticky", 0.0},
    {"fstickydst", 1.0}, {"fptrn", 0.0}, {"fptrnsz", 10.0}, {"hlvary", 0.0}, {"spbirth", 4.0}, {"spbthres", 5000.0},
    {"spsize", 0.0}, {"spsizevar", 0.0}, {"spshrink", 0.0}, {"spszdstrb", 0.0}, {"airfr", 1.0}, {"sp2foam", 0.0},
    {"timeout", 0.0}, {"spvmult", 1.0}, {"spsplit", 0.0}, {"spstick", 0.0}, {"spfohminage", 0.0}, {"affectlq", 0.0},
    {"fohdepth", 0.0}, {"maxexp", 0.0}, {"expxneg", 0.0}, {"expyneg", 0.0}, {"expzneg", 0.0}, {"expxpos", 0.0},
    {"expypos", 0.0}, {"expzpos", 0.0}, {"grav", 1.0}, {"ext wind", 0.0}, {"uniform_mass", 1.0}, {"nbigrid", 0.0},
    {"wetting", 0.0}, {"burning", 0.0}, {"flatliquids", 0.0}, {"rndinj", 0.0}, {"foam", 0.0}, {"splashes", 0.0},
    {"keep wavelet", 0.0}, {"keep rgb", 0.0}, {"resim_tmpchan", 0.0}, {"resim_ampmeth", 2.0}, {"resim_wvstr", 3.0},
    {"resim_wvcut", 0.001}, {"resim_resimulate_particles", 0.0},
    };
    return defaults;
}

// Kept out of the defaults table because it is a vector, read from its own map.
constexpr const char* kGravityVector = "extgrav";
// These are answered from the boundary array and have no entry in the defaults table, so
// SolverParamNames does not list them.
const char* const kBounds[3] = {"x_bound", "y_bound", "z_bound"};

// A name without an entry reads as 0 and raises no error, so a misspelt name goes unnoticed.
double DefaultOf(const std::string& name)
{
    auto it = Defaults().find(name);
    return it != Defaults().end() ? it->second : 0.0;
}

// Answers each request by name alone; the int32_t argument is ignored. It keeps a reference to the
// settings, which must outlive it.
class SettingsReader : public SolverParamReader {
public:
    explicit SettingsReader(const SimulatorSettings& s) : s(s) {}
    float Float(const char* name, int32_t) override { return float(Value(name)); }
    // The conversion drops the fraction: 3.9 reads as 3.
    int Int(const char* name, int32_t) override { return int(Value(name)); }
    GlimraUtils::Vector Point(const char* name, int32_t) override
    {
        // Vectors have no defaults table; one the scene leaves out is zero.
        auto it = s.vectors.find(name);
        return it != s.vectors.end() ? it->second : GlimraUtils::Vector(0.0f, 0.0f, 0.0f);
    }

private:
    double Value(const std::string& name) const
    {
        // Tested first, so an entry of the same name in the scene's values has no effect.
        for (int axis = 0; axis < 3; ++axis)
            if (name == kBounds[axis])
                return s.boundary[axis];
        auto it = s.values.find(name);
        // A value the scene sets wins even when it is 0; the default applies only if the name is
        // absent.
        return it != s.values.end() ? it->second : DefaultOf(name);
    }

    const SimulatorSettings& s;
};

// The walls and wraps the solver has now, as the boundary settings that
// made them.
void WallsOfSolver(const IFluidCore& solver, int walls[3])
{
    // Bit axis of wallMask adds 1, bit axis + 3 adds 2 and bit axis of wrapMask adds 4. A wallMask
    // of 9 with a wrapMask of 2 gives 3 for x, 4 for y and 0 for z.
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t closed = solver.params.wallMask;
        walls[axis] = int((closed >> axis) & 1u) | int(((closed >> (axis + 3)) & 1u) << 1) |
                      ((solver.params.wrapMask & (1 << axis)) != 0 ? 4 : 0);
    }
}

}  // namespace

const std::set<std::string>& SolverParamNames()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const auto& entry : Defaults())
            out.insert(entry.first);
        return out;
    }();
    return names;
}

const std::set<std::string>& SolverVectorNames()
{
    static const std::set<std::string> names = {kGravityVector};
    return names;
}

double SolverParamDefault(const std::string& name)
{
    return DefaultOf(name);
}

// Collects what the translation needs besides the named settings into run, then passes it on with
// the reader and the solver.
void SetSolverParams(const SimulatorSettings& simulator, IFluidCore& solver, SolverParamsCall call)
{
    SettingsReader reader(simulator);
    SolverParamRun run;
    run.masterScale = simulator.unitScaleMetres;
    run.frameRate = simulator.frameRate;
    run.gridToWorld = simulator.gridTransform;
    // Copied first because MakeInverse works in place. If it fails, only this matrix is replaced
    // and gridToWorld stays as the scene gave it.
    run.worldToGrid = simulator.gridTransform;
    if (!run.worldToGrid.MakeInverse())
        run.worldToGrid = GlimraUtils::Transform(1);
    run.worldUp = simulator.sceneUp;
    run.gridCellsZ = simulator.gridSize.z;
    run.channelMask = simulator.channelMask;
    // With resimulation on, an added resolution of 0.5 gives a scale of 1.5; when it is off,
    // resim_ampres is not read here and the scale is 1.
    run.resolutionScale =
        reader.On("resim_resimulate_grid") ? 1.0f + reader.Float("resim_ampres", 0) : 1.0f;
    // Must come before the translation, which receives the same solver: previousWalls has to
    // describe the solver as it was before this call.
    WallsOfSolver(solver, run.previousWalls);
    TranslateSolverParams(reader, run, solver, call == SolverParamsCall::kFirstOfRun);
}
