#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/Log.h"
#include "max/driver/SimulatorSettings.h"
#include "foundation/cache/SolverUnits.h"

namespace {

constexpr int kCloseWall = 12;
constexpr int kOpenWall = 14;
// The fewest steps per frame a limit may ask: below it the step would span
// more than a thousand frames, and at 0 the step is infinite.
constexpr float kLeastStepsPerFrame = 1e-3f;

bool Resimulating(const SimulatorSettings& s)
{
    return s.On("resim_resimulate_grid") || s.On("resim_resimulate_particles");
}

bool ParticlesOnly(const SimulatorSettings& s)
{
    return s.On("resim_resimulate_particles") && !s.On("resim_resimulate_grid");
}

// The resimulation resolution multiplier: 1 outside a grid resimulation.
float Amplification(const SimulatorSettings& s)
{
    return s.On("resim_resimulate_grid") ? float(s.Get("resim_ampres")) + 1.0f : 1.0f;
}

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

// "extgrav" in grid axes with its length kept, else the scene's up axis in
// grid axes, scaled to -9.8 x "gmul".
void SetGravity(const SimulatorSettings& s, SolverParams& p)
{
    auto it = s.vectors.find("extgrav");
    GlimraUtils::Vector g(0.0f, 0.0f, 0.0f);
    if (it != s.vectors.end() && double(it->second.x) * it->second.x + double(it->second.y) * it->second.y +
                                         double(it->second.z) * it->second.z >
                                     1e-12)
        g = Scaled(ToGridAxes(s, it->second), it->second.Length());
    else
        g = Scaled(ToGridAxes(s, s.sceneUp), -9.8f * float(s.Get("gmul", 1.0)));
    p.gravity[0] = g.x;
    p.gravity[1] = g.y;
    p.gravity[2] = g.z;
}

void SetReflection(const SimulatorSettings& s, IFluidCore& solver)
{
    int refl = int(s.Get("refltype"));
    SolverParams& p = solver.params;
    if (refl > 3) {
        p.reflectionSubMode = (refl & 16) ? 2 : (refl & 8) ? 1 : 0;
        p.reflectionType = (refl >> 1) & 7;
    } else {
        p.reflectionSubMode = 0;
        p.reflectionType = refl;
    }
    solver.runFlags.Assign(RunFlag::kWallReflection, refl == 1 || (refl > 3 && (refl & 1) != 0));
}

float StepsPerFrameLimit(const SimulatorSettings& s, const char* name, double fallback)
{
    const double wanted = s.Get(name, fallback);
    if (wanted >= double(kLeastStepsPerFrame))
        return float(wanted);
    LogPrintf("%s %g is below %g steps per frame: %g used\n", name, wanted, double(kLeastStepsPerFrame),
              double(kLeastStepsPerFrame));
    return kLeastStepsPerFrame;
}

void SetStepping(const SimulatorSettings& s, SolverParams& p, float amp)
{
    float advStep = float(s.Get("adv step", 8.0));
    bool unlimited = advStep < 0.01f;
    p.advectionStepLimit = unlimited ? 1000.0f : advStep * amp;
    p.minStepsPerFrame = StepsPerFrameLimit(s, "spflimit0", 0.1);
    p.maxStepsPerFrame = unlimited ? p.minStepsPerFrame : StepsPerFrameLimit(s, "spflimit1", 1000.0);
    if (ParticlesOnly(s))
        p.conservationQuality = 0;
    else
        p.conservationQuality = int(Resimulating(s) ? s.Get("resim_consq", 4) : s.Get("reflprec", 4));
}

void SetCombustion(const SimulatorSettings& s, SolverParams& p)
{
    p.vorticityFromVelocity = int(s.Get("velvort"));
    p.vorticity = float(s.Get("vorticity", 0.05));
    p.pressureDecay = float(s.Get("pressdec"));
    p.adaptiveChannel = int(s.Get("adaptive", 1));
    p.adaptiveThreshold = float(s.Get("grid_treshold", 700.0));
    p.cooling = float(s.Get("cooling", 1.0));
    p.smokeBuoyancy = float(s.Get("smoke_bcy"));
    p.fuelBuoyancy = float(s.Get("fuel_bcy"));
    p.forcesMassMultiplier = float(s.Get("fmm", 1.0));
    p.fuelEnergy = float(s.Get("fl_energy", 10.0));
    p.fuelPropagation = float(s.Get("fl_propg"));
    p.ignitionTemperature = float(s.Get("fl_ignition")) / kAmbientKelvin;
    p.randomizerAmount = float(s.Get("rand"));
    p.randomizerFrequency = float(s.Get("rndfrq"));
    // A fraction of the smoke per step: above 1 it would turn smoke negative
    // and then NaN, which buoyancy spreads into the velocities.
    p.smokeDissipation = std::clamp(float(s.Get("smdiss")), 0.0f, 1.0f);
}

void SetLiquid(const SimulatorSettings& s, SolverParams& p)
{
    p.strongSurface = int(s.Get("strongsurf"));
    p.liquidSteps = int(s.Get("lqsteps", 1));
    p.liquidSmoothingRadius = int(s.Get("lqad"));
    p.liquidSharpness = p.strongSurface == 1 ? 0.0f : float(s.Get("lqsharpness", 1.0));
    p.surfaceTension = float(s.Get("lqsurft"));
    p.liquidDensity = float(s.Get("lqdens", 1000.0));
    p.advectionType = int(s.Get("advtype"));
    p.drying = float(s.Get("drying"));
    p.limitMode = int(s.Get("limitby"));
    p.limit = int(s.Get("limit"));
    p.liquidViscosity = float(s.Get("lqvisc", 0.8));
    p.objectVoxelMode = int(s.Get("objvox"));
    p.adaptiveMargin = int(s.Get("adapt_margin"));
    p.nearZone = int(s.Get("nearzone", 3));
    p.nearStrength = float(s.Get("nearstr", 1.0));
    p.hold = float(s.Get("hold"));
    p.reynoldsNumber = float(s.Get("REYNOLDS"));
    p.nonNewtonian = float(s.Get("nonnewt"));
    p.fillLevel = s.On("initfill") ? float(s.Get("flevel")) / 100.0f * float(s.gridSize.z) : -1.0f;
}

void SetFoam(const SimulatorSettings& s, SolverParams& p)
{
    float cpu = p.cellsPerUnit;
    p.foamBirth = float(s.Get("fbirth", 4.0));
    p.foamBirthThreshold = float(s.Get("fbthres", 50.0));
    p.foamHalfLife = float(s.Get("fhlf", 1.0));
    p.foamOutsideLife = float(s.Get("foutlife"));
    p.foamSize = cpu * float(s.Get("fsize"));
    p.foamSizeVariation = float(s.Get("fsizevar"));
    p.foamShrinkFactor = 1.0f / (float(s.Get("fshrink")) + 1.0f);
    p.foamSizeDistribution = float(s.Get("fszdstrb", 100.0));
    p.foamCycles = int(s.Get("fcycles", 8));
    p.foamRiseRate = cpu * float(s.Get("frise"));
    p.foamFallRate = cpu * float(s.Get("ffall"));
    p.foamStickiness = float(s.Get("fsticky"));
    p.foamStickyDistance = float(s.Get("fstickydst", 1.0));
    p.foamPatternForces = float(s.Get("fptrn"));
    p.foamPatternSize = cpu * float(s.Get("fptrnsz", 10.0));
    p.halfLifeVariation = int(s.Get("hlvary"));
}

void SetSplashes(const SimulatorSettings& s, SolverParams& p)
{
    float cpu = p.cellsPerUnit;
    p.splashBirth = float(s.Get("spbirth", 4.0));
    p.splashBirthThreshold = 0.01f * float(s.Get("spbthres", 5000.0));
    p.splashSize = cpu * float(s.Get("spsize"));
    p.splashSizeVariation = float(s.Get("spsizevar"));
    p.splashShrinkFactor = 1.0f / (float(s.Get("spshrink")) + 1.0f);
    p.splashSizeDistribution = float(s.Get("spszdstrb"));
    p.airFriction = float(s.Get("airfr", 1.0));
    p.splashToFoam = float(s.Get("sp2foam"));
    p.splashTimeout = float(s.Get("timeout"));
    p.splashVelocityMultiplier = float(s.Get("spvmult", 1.0));
    p.splashSplitRate = float(s.Get("spsplit"));
    p.splashStickiness = float(s.Get("spstick"));
    p.foamOfSplashMinAge = float(s.Get("spfohminage"));
    p.affectLiquid = float(s.Get("affectlq"));
    p.foamOfSplashDepth = float(s.Get("fohdepth"));
}

void SetExpansionLimits(const SimulatorSettings& s, IFluidCore& solver)
{
    static const char* const kSides[6] = {"expxneg", "expyneg", "expzneg", "expxpos", "expypos", "expzpos"};
    bool limited = s.On("maxexp") && solver.params.adaptiveChannel != 0 && !Resimulating(s);
    for (int side = 0; side < 6; ++side)
        solver.params.expansionLimits[side] = limited ? int(s.Get(kSides[side])) : INT_MAX;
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
                solver.SetWall(side, wanted ? kCloseWall : kOpenWall);
        }
    }
}

void SetFixedForRun(const SimulatorSettings& s, IFluidCore& solver)
{
    SolverParams& p = solver.params;
    float amp = Amplification(s);
    float cellSize = float(s.Get("cellsz", 1.0)) / amp;
    p.liquidMode = int(s.Get("liquid"));
    p.cellSize = cellSize * s.unitScaleMetres;
    p.cellsPerUnit = s.unitScaleMetres / p.cellSize;
    p.farStrength = float(s.Get("farstr", 1.0)) / cellSize;
    p.frameDuration = float(s.Get("timescale", 1.0)) / s.frameRate;
    solver.modeFlags.Assign(ModeFlag::kResimulation, Resimulating(s));
    int prealloc = int(s.Get("prealloc_mem"));
    solver.modeFlags.Assign(ModeFlag::kPreallocation, prealloc == 2 || (prealloc == 1 && s.Get("adaptive", 1) != 0));
}

void SetFlags(const SimulatorSettings& s, IFluidCore& solver)
{
    bool liquid = solver.params.liquidMode != 0;
    solver.runFlags.Assign(RunFlag::kCooling, solver.params.cooling > 1e-4f);
    solver.runFlags.Assign(RunFlag::kGravity, s.Get("grav", 1.0) != 0.0);
    solver.featureFlags.Assign(FeatureFlag::kContainerMotion, s.On("ext wind"));
    solver.featureFlags.Assign(FeatureFlag::kNonUniformMass, s.Get("uniform_mass", 1.0) == 0.0);
    solver.featureFlags.Assign(FeatureFlag::kNoShrinkBelowStart, s.On("nbigrid"));
    solver.featureFlags.Assign(FeatureFlag::kWetting, s.On("wetting"));
    solver.featureFlags.Assign(FeatureFlag::kBurning, s.On("burning"));
    solver.modeFlags.Assign(ModeFlag::kFlatLiquids, s.On("flatliquids"));
    solver.modeFlags.Assign(ModeFlag::kRandomInjection, s.On("rndinj"));
    solver.modeFlags.Assign(ModeFlag::kFoamWanted, liquid && s.On("foam"));
    solver.modeFlags.Assign(ModeFlag::kSplashesWanted, liquid && s.On("splashes"));

    bool resim = Resimulating(s);
    bool wavelet = s.On("keep wavelet") && s.On("keep rgb") && (!resim || s.Get("resim_tmpchan") == 4) &&
                   !(liquid && s.On("resim_resimulate_grid"));
    solver.outputFlags.Assign(OutputFlag::kWaveletData, wavelet);
    solver.outputFlags.Assign(OutputFlag::kParticlesOnlyNoAdvection, ParticlesOnly(s));
    solver.outputFlags.Assign(OutputFlag::kParticlesOnlyNoGridStages, ParticlesOnly(s));
}

}  // namespace

const std::set<std::string>& SolverParamNames()
{
    static const std::set<std::string> names = {
        "REYNOLDS", "adapt_margin", "adaptive", "adv step", "advtype", "affectlq", "airfr", "burning", "cellsz",
        "cooling", "drying", "expxneg", "expxpos", "expyneg", "expypos", "expzneg", "expzpos", "ext wind", "farstr",
        "fbirth", "fbthres", "fcycles", "ffall", "fhlf", "fl_energy", "fl_ignition", "fl_propg", "flatliquids",
        "flevel", "fmm", "foam", "fohdepth", "foutlife", "fptrn", "fptrnsz", "frise", "fshrink", "fsize",
        "fsizevar", "fsticky", "fstickydst", "fszdstrb", "fuel_bcy", "gmul", "grav", "grid_treshold", "hlvary",
        "hold", "initfill", "keep rgb", "keep wavelet", "limit", "limitby", "liquid", "lqad", "lqdens",
        "lqsharpness", "lqsteps", "lqsurft", "lqvisc", "maxexp", "nbigrid", "nearstr", "nearzone", "nonnewt",
        "objvox", "prealloc_mem", "pressdec", "rand", "reflprec", "refltype", "resim_ampres", "resim_consq",
        "resim_resimulate_grid", "resim_resimulate_particles", "resim_tmpchan", "rndfrq", "rndinj", "smdiss",
        "smoke_bcy", "sp2foam", "spbirth", "spbthres", "spflimit0", "spflimit1", "spfohminage", "splashes",
        "spshrink", "spsize", "spsizevar", "spsplit", "spstick", "spszdstrb", "spvmult", "strongsurf", "timeout",
        "timescale", "uniform_mass", "velvort", "vorticity", "wetting"};
    return names;
}

const std::set<std::string>& SolverVectorNames()
{
    static const std::set<std::string> names = {"extgrav"};
    return names;
}

void SetSolverParams(const SimulatorSettings& simulator, IFluidCore& solver, SolverParamsCall call)
{
    const bool firstCall = call == SolverParamsCall::kFirstOfRun;
    SolverParams& p = solver.params;
    if (firstCall)
        SetFixedForRun(simulator, solver);
    SetReflection(simulator, solver);
    SetWrapMask(simulator, p);
    SetGravity(simulator, p);
    SetStepping(simulator, p, Amplification(simulator));
    SetCombustion(simulator, p);
    SetLiquid(simulator, p);
    SetFoam(simulator, p);
    SetSplashes(simulator, p);
    SetExpansionLimits(simulator, solver);
    SetFlags(simulator, solver);
    if (!firstCall) {
        solver.SetChannelMask(simulator.channelMask);
        solver.SetGridTransform(simulator.gridTransform);
        SetWalls(simulator, solver);
    }
    LogPrintf("SetSolverParams\n");
}
