// SetSolverParams: one table holds every simulator parameter the solver
// reads, with its default and its setter. A setter receives the parameter's
// value (the simulator's, or the default) and may read other parameters
// through the context; a parameter without a setter is read only by the
// setters of the settings it takes part in.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "foundation/Log.h"
#include "foundation/cache/SolverUnits.h"
#include "max/driver/SimulatorSettings.h"
#include "solver/WallType.h"

namespace {

// The fewest steps per frame a limit may ask: below it the step would span
// more than a thousand frames, and at 0 the step is infinite.
constexpr float kLeastStepsPerFrame = 1e-3f;
// The one vector parameter: gravity in object space.
constexpr const char* kGravityVector = "extgrav";

double DefaultOf(const std::string& name);

// What a setter reads besides its own value.
struct SettingContext {
    const SimulatorSettings& simulator;
    IFluidCore& solver;
    SolverParams& p;

    // The simulator's value of the parameter, or its default.
    double Value(const char* name) const
    {
        auto it = simulator.values.find(name);
        return it != simulator.values.end() ? it->second : DefaultOf(name);
    }
    bool On(const char* name) const { return Value(name) != 0.0; }
    bool Resimulating() const { return On("resim_resimulate_grid") || On("resim_resimulate_particles"); }
    bool ParticlesOnly() const { return On("resim_resimulate_particles") && !On("resim_resimulate_grid"); }
    // The resimulation resolution multiplier: 1 outside a grid resimulation.
    float Amplification() const
    {
        return On("resim_resimulate_grid") ? float(Value("resim_ampres")) + 1.0f : 1.0f;
    }
    // The cell size in scene units, before the unit scale.
    float CellSize() const { return float(Value("cellsz")) / Amplification(); }
    bool StepUnlimited() const { return float(Value("adv step")) < 0.01f; }
};

// How a resimulation at a higher resolution fills the finer cells
// ("resim_ampmeth").
enum AmplificationMethod { kInterpolate = 0, kWaveletFast = 1, kWaveletNice = 2 };

using Setter = void (*)(const SettingContext& c, double value);

enum class SettingCall { kEvery, kFirstOfRun };

struct SolverSetting {
    const char* name;
    double defaultValue;
    SettingCall call;
    Setter set;  // null: read by other settings' setters
};

GlimraUtils::Vector ToGridAxes(const SimulatorSettings& s, const GlimraUtils::Vector& v)
{
    GlimraUtils::Transform inverse = s.gridTransform;
    if (!inverse.MakeInverse())
        return v;
    return inverse.VectorTransform(v);
}

GlimraUtils::Vector Scaled(GlimraUtils::Vector v, float length)
{
    float current = v.Length();
    if (current <= 0.0f)
        return v;
    return v * (length / current);
}

// The gravity vector in grid axes with its length kept, else the scene's up
// axis in grid axes, scaled to -9.8 x "gmul".
void SetGravity(const SettingContext& c, double multiplier)
{
    const SimulatorSettings& s = c.simulator;
    auto it = s.vectors.find(kGravityVector);
    GlimraUtils::Vector g(0.0f, 0.0f, 0.0f);
    if (it != s.vectors.end() && double(it->second.x) * it->second.x + double(it->second.y) * it->second.y +
                                         double(it->second.z) * it->second.z >
                                     1e-12)
        g = Scaled(ToGridAxes(s, it->second), it->second.Length());
    else
        g = Scaled(ToGridAxes(s, s.sceneUp), -9.8f * float(multiplier));
    c.p.gravity[0] = g.x;
    c.p.gravity[1] = g.y;
    c.p.gravity[2] = g.z;
}

void SetReflection(const SettingContext& c, double value)
{
    int refl = int(value);
    SolverParams& p = c.p;
    if (refl > 3) {
        p.reflectionSubMode = (refl & 16) ? 2 : (refl & 8) ? 1 : 0;
        p.reflectionType = (refl >> 1) & 7;
    } else {
        p.reflectionSubMode = 0;
        p.reflectionType = refl;
    }
    c.solver.runFlags.Assign(RunFlag::kWallReflection, refl == 1 || (refl > 3 && (refl & 1) != 0));
}

float StepsPerFrameLimit(const char* name, double wanted)
{
    if (wanted >= double(kLeastStepsPerFrame))
        return float(wanted);
    LogPrintf("%s %g is below %g steps per frame: %g used\n", name, wanted, double(kLeastStepsPerFrame),
              double(kLeastStepsPerFrame));
    return kLeastStepsPerFrame;
}

void SetWavelet(const SettingContext& c, double keepWavelet)
{
    const bool liquid = c.p.liquidMode != 0;
    const bool wavelet = keepWavelet != 0.0 && c.On("keep rgb") &&
                         (!c.Resimulating() || c.Value("resim_tmpchan") == 4) &&
                         !(liquid && c.On("resim_resimulate_grid"));
    c.solver.outputFlags.Assign(OutputFlag::kWaveletData, wavelet);
}

void SetExpansionLimits(const SettingContext& c, double maxExpansion)
{
    static const char* const kSides[6] = {"expxneg", "expyneg", "expzneg", "expxpos", "expypos", "expzpos"};
    const bool limited = maxExpansion != 0.0 && c.p.adaptiveChannel != 0 && !c.Resimulating();
    for (int side = 0; side < 6; ++side)
        c.p.expansionLimits[side] = limited ? int(c.Value(kSides[side])) : INT_MAX;
}

// In the order the setters run: the run's fixed settings first (later
// setters read the liquid mode and the cell size), and every setter after
// the settings whose solver fields it reads.
const SolverSetting kSolverSettings[] = {
    // Fixed for the run.
    {"liquid", 0.0, SettingCall::kFirstOfRun, [](const SettingContext& c, double v) { c.p.liquidMode = int(v); }},
    {"cellsz", 1.0, SettingCall::kFirstOfRun,
     [](const SettingContext& c, double) {
         c.p.cellSize = c.CellSize() * c.simulator.unitScaleMetres;
         c.p.cellsPerUnit = c.simulator.unitScaleMetres / c.p.cellSize;
     }},
    {"farstr", 1.0, SettingCall::kFirstOfRun,
     [](const SettingContext& c, double v) { c.p.farStrength = float(v) / c.CellSize(); }},
    {"timescale", 1.0, SettingCall::kFirstOfRun,
     [](const SettingContext& c, double v) { c.p.frameDuration = float(v) / c.simulator.frameRate; }},
    {"resim_resimulate_grid", 0.0, SettingCall::kFirstOfRun,
     [](const SettingContext& c, double) { c.solver.modeFlags.Assign(ModeFlag::kResimulation, c.Resimulating()); }},
    {"prealloc_mem", 0.0, SettingCall::kFirstOfRun,
     [](const SettingContext& c, double v) {
         const int prealloc = int(v);
         c.solver.modeFlags.Assign(ModeFlag::kPreallocation,
                                   prealloc == 2 || (prealloc == 1 && c.Value("adaptive") != 0));
     }},
    // Walls, gravity and stepping.
    {"refltype", 0.0, SettingCall::kEvery, SetReflection},
    {"gmul", 1.0, SettingCall::kEvery, SetGravity},
    {"adv step", 8.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.p.advectionStepLimit = c.StepUnlimited() ? 1000.0f : float(v) * c.Amplification();
     }},
    {"spflimit0", 0.1, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.minStepsPerFrame = StepsPerFrameLimit("spflimit0", v); }},
    {"spflimit1", 1000.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.p.maxStepsPerFrame = c.StepUnlimited() ? c.p.minStepsPerFrame : StepsPerFrameLimit("spflimit1", v);
     }},
    {"reflprec", 4.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.p.conservationQuality = c.ParticlesOnly() ? 0 : int(c.Resimulating() ? c.Value("resim_consq") : v);
     }},
    {"resim_consq", 4.0, SettingCall::kEvery, nullptr},
    {"resim_ampres", 0.0, SettingCall::kEvery, nullptr},
    // Combustion, smoke and the grid's adaptation.
    {"velvort", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.vorticityFromVelocity = int(v); }},
    {"vorticity", 0.05, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.vorticity = float(v); }},
    {"pressdec", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.pressureDecay = float(v); }},
    {"adaptive", 1.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.adaptiveChannel = int(v); }},
    {"grid_treshold", 700.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.adaptiveThreshold = float(v); }},
    {"cooling", 1.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.p.cooling = float(v);
         c.solver.runFlags.Assign(RunFlag::kCooling, c.p.cooling > 1e-4f);
     }},
    {"smoke_bcy", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.smokeBuoyancy = float(v); }},
    {"fuel_bcy", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.fuelBuoyancy = float(v); }},
    {"fmm", 1.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.forcesMassMultiplier = float(v); }},
    {"fl_energy", 10.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.fuelEnergy = float(v); }},
    {"fl_propg", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.fuelPropagation = float(v); }},
    {"fl_ignition", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.ignitionTemperature = float(v) / kAmbientKelvin; }},
    {"rand", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.randomizerAmount = float(v); }},
    {"rndfrq", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.randomizerFrequency = float(v); }},
    // A fraction of the smoke per step: above 1 it would turn smoke negative
    // and then NaN, which buoyancy spreads into the velocities.
    {"smdiss", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.smokeDissipation = std::clamp(float(v), 0.0f, 1.0f); }},
    // Liquids.
    {"strongsurf", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.strongSurface = int(v); }},
    {"lqsteps", 1.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.liquidSteps = int(v); }},
    {"lqad", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.liquidSmoothingRadius = int(v); }},
    {"lqsharpness", 1.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.liquidSharpness = c.p.strongSurface == 1 ? 0.0f : float(v); }},
    {"lqsurft", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.surfaceTension = float(v); }},
    {"lqdens", 1000.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.liquidDensity = float(v); }},
    {"advtype", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.advectionType = int(v); }},
    {"drying", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.drying = float(v); }},
    {"limitby", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.limitMode = int(v); }},
    {"limit", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.limit = int(v); }},
    {"lqvisc", 0.8, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.liquidViscosity = float(v); }},
    {"objvox", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.objectVoxelMode = int(v); }},
    {"adapt_margin", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.adaptiveMargin = int(v); }},
    {"nearzone", 3.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.nearZone = int(v); }},
    {"nearstr", 1.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.nearStrength = float(v); }},
    {"hold", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.hold = float(v); }},
    {"REYNOLDS", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.reynoldsNumber = float(v); }},
    {"nonnewt", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.nonNewtonian = float(v); }},
    {"initfill", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.p.fillLevel =
             v != 0.0 ? float(c.Value("flevel")) / 100.0f * float(c.simulator.gridSize.z) : -1.0f;
     }},
    {"flevel", 0.0, SettingCall::kEvery, nullptr},
    // Foam.
    {"fbirth", 4.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.foamBirth = float(v); }},
    {"fbthres", 50.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamBirthThreshold = float(v); }},
    {"fhlf", 1.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.foamHalfLife = float(v); }},
    {"foutlife", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamOutsideLife = float(v); }},
    {"fsize", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamSize = c.p.cellsPerUnit * float(v); }},
    {"fsizevar", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamSizeVariation = float(v); }},
    {"fshrink", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamShrinkFactor = 1.0f / (float(v) + 1.0f); }},
    {"fszdstrb", 100.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamSizeDistribution = float(v); }},
    {"fcycles", 8.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.foamCycles = int(v); }},
    {"frise", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamRiseRate = c.p.cellsPerUnit * float(v); }},
    {"ffall", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamFallRate = c.p.cellsPerUnit * float(v); }},
    {"fsticky", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.foamStickiness = float(v); }},
    {"fstickydst", 1.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamStickyDistance = float(v); }},
    {"fptrn", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamPatternForces = float(v); }},
    {"fptrnsz", 10.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamPatternSize = c.p.cellsPerUnit * float(v); }},
    {"hlvary", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.halfLifeVariation = int(v); }},
    // Splashes.
    {"spbirth", 4.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.splashBirth = float(v); }},
    {"spbthres", 5000.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashBirthThreshold = 0.01f * float(v); }},
    {"spsize", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashSize = c.p.cellsPerUnit * float(v); }},
    {"spsizevar", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashSizeVariation = float(v); }},
    {"spshrink", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashShrinkFactor = 1.0f / (float(v) + 1.0f); }},
    {"spszdstrb", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashSizeDistribution = float(v); }},
    {"airfr", 1.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.airFriction = float(v); }},
    {"sp2foam", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.splashToFoam = float(v); }},
    {"timeout", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.splashTimeout = float(v); }},
    {"spvmult", 1.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashVelocityMultiplier = float(v); }},
    {"spsplit", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashSplitRate = float(v); }},
    {"spstick", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.splashStickiness = float(v); }},
    {"spfohminage", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamOfSplashMinAge = float(v); }},
    {"affectlq", 0.0, SettingCall::kEvery, [](const SettingContext& c, double v) { c.p.affectLiquid = float(v); }},
    {"fohdepth", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.p.foamOfSplashDepth = float(v); }},
    // Growth limits of the adaptive grid, per side.
    {"maxexp", 0.0, SettingCall::kEvery, SetExpansionLimits},
    {"expxneg", 0.0, SettingCall::kEvery, nullptr},
    {"expyneg", 0.0, SettingCall::kEvery, nullptr},
    {"expzneg", 0.0, SettingCall::kEvery, nullptr},
    {"expxpos", 0.0, SettingCall::kEvery, nullptr},
    {"expypos", 0.0, SettingCall::kEvery, nullptr},
    {"expzpos", 0.0, SettingCall::kEvery, nullptr},
    // Switches.
    {"grav", 1.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.solver.runFlags.Assign(RunFlag::kGravity, v != 0.0); }},
    {"ext wind", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.solver.featureFlags.Assign(FeatureFlag::kContainerMotion, v != 0.0); }},
    {"uniform_mass", 1.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.solver.featureFlags.Assign(FeatureFlag::kNonUniformMass, v == 0.0); }},
    {"nbigrid", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.solver.featureFlags.Assign(FeatureFlag::kNoShrinkBelowStart, v != 0.0);
     }},
    {"wetting", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.solver.featureFlags.Assign(FeatureFlag::kWetting, v != 0.0); }},
    {"burning", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.solver.featureFlags.Assign(FeatureFlag::kBurning, v != 0.0); }},
    {"flatliquids", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.solver.modeFlags.Assign(ModeFlag::kFlatLiquids, v != 0.0); }},
    {"rndinj", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) { c.solver.modeFlags.Assign(ModeFlag::kRandomInjection, v != 0.0); }},
    {"foam", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.solver.modeFlags.Assign(ModeFlag::kFoamWanted, c.p.liquidMode != 0 && v != 0.0);
     }},
    {"splashes", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double v) {
         c.solver.modeFlags.Assign(ModeFlag::kSplashesWanted, c.p.liquidMode != 0 && v != 0.0);
     }},
    {"keep wavelet", 0.0, SettingCall::kEvery, SetWavelet},
    {"keep rgb", 0.0, SettingCall::kEvery, nullptr},
    {"resim_tmpchan", 0.0, SettingCall::kEvery, nullptr},
    // Read before each import of a resimulation's input frame.
    {"resim_ampmeth", double(kWaveletNice), SettingCall::kEvery, nullptr},
    {"resim_wvstr", 3.0, SettingCall::kEvery, nullptr},
    {"resim_wvcut", 0.001, SettingCall::kEvery, nullptr},
    {"resim_resimulate_particles", 0.0, SettingCall::kEvery,
     [](const SettingContext& c, double) {
         c.solver.outputFlags.Assign(OutputFlag::kParticlesOnlyNoAdvection, c.ParticlesOnly());
         c.solver.outputFlags.Assign(OutputFlag::kParticlesOnlyNoGridStages, c.ParticlesOnly());
     }},
};

const std::map<std::string, double>& Defaults()
{
    static const std::map<std::string, double> defaults = [] {
        std::map<std::string, double> out;
        for (const SolverSetting& setting : kSolverSettings)
            out.emplace(setting.name, setting.defaultValue);
        return out;
    }();
    return defaults;
}

double DefaultOf(const std::string& name)
{
    auto it = Defaults().find(name);
    return it != Defaults().end() ? it->second : 0.0;
}

void SetWrapMask(const SimulatorSettings& s, SolverParams& p)
{
    p.wrapMask = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (s.boundary[axis] & 4)
            p.wrapMask |= (1 << axis) | (1 << (axis + 3));
    }
}

// Each change of a wall is one SetWall; a side already as wanted is left.
void SetWalls(const SimulatorSettings& s, IFluidCore& solver)
{
    for (int axis = 0; axis < 3; ++axis) {
        for (int high = 0; high < 2; ++high) {
            int side = axis + 3 * high;
            bool wanted = (s.boundary[axis] & (1 << high)) != 0;
            bool present = (solver.params.wallMask & (1u << side)) != 0;
            if (wanted != present)
                solver.SetWall(side, wanted ? WallType::kClose : WallType::kOpen);
        }
    }
}

}  // namespace

const std::set<std::string>& SolverParamNames()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const SolverSetting& setting : kSolverSettings)
            out.insert(setting.name);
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

void SetSolverParams(const SimulatorSettings& simulator, IFluidCore& solver, SolverParamsCall call)
{
    const bool firstCall = call == SolverParamsCall::kFirstOfRun;
    const SettingContext context{simulator, solver, solver.params};
    SetWrapMask(simulator, solver.params);
    for (const SolverSetting& setting : kSolverSettings)
        if (setting.set != nullptr && (firstCall || setting.call == SettingCall::kEvery))
            setting.set(context, context.Value(setting.name));
    if (!firstCall) {
        solver.SetChannelMask(simulator.channelMask);
        solver.SetGridTransform(simulator.gridTransform);
        SetWalls(simulator, solver);
    }
    LogPrintf("SetSolverParams\n");
}

const char* const kWaveletChannelMissing =
    "Wavelet channel not found, falling back to simple interpolation.\n\nYou can enable it from the 'Output' "
    "rollout,\nand then run the base simulation again before resimulating.";

bool SetImportParams(const SimulatorSettings& simulator, IFluidCore& solver, bool frameHasWavelet)
{
    const SettingContext c{simulator, solver, solver.params};
    solver.params.waveletStrength = float(c.Value("resim_wvstr"));
    solver.params.waveletCutoff = float(c.Value("resim_wvcut"));
    const int method = solver.params.liquidMode != 0 ? kInterpolate : int(c.Value("resim_ampmeth"));
    const bool wanted = method != kInterpolate && c.Amplification() > 1.0f;
    const bool turbulence = wanted && frameHasWavelet;
    solver.outputFlags.Assign(OutputFlag::kWaveletTurbulence, turbulence);
    solver.outputFlags.Assign(OutputFlag::kWaveletBySourceCell, turbulence && method == kWaveletNice);
    return wanted && !frameHasWavelet;
}
