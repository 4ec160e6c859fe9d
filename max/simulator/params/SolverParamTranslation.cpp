// The one translation of the simulator's settings into the solver's record
// and flag bytes, over a reader that knows where the settings live.
#include "max/simulator/params/SolverParamTranslation.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/FluidCore.h"
#include "solver/WallType.h"

const char* const kLiquidGridResimulationWarning =
    "Grid resimulation may produce incorrect result! In liquid mode, only particles resimulation is supported!";

namespace {

// Bit 12, that is solver array 12 in the channel mask.
constexpr uint32_t kWaveletArray = 0x1000;
constexpr int64_t kMillion = 1000000;

struct Context {
    SolverParamReader& r;
    SolverParamRun& run;
    IFluidCore& solver;
    SolverParams& p;
    int32_t t;

    float F(const char* name) { return r.Float(name, t); }
    int I(const char* name) { return r.Int(name, t); }
    bool On(const char* name) { return r.Int(name, t) != 0; }
    bool Grid() { return r.On("resim_resimulate_grid"); }
    bool Particles() { return r.On("resim_resimulate_particles"); }
    bool Resimulating() { return Grid() || Particles(); }
    bool ParticlesOnly() { return Particles() && !Grid(); }
    // Values below 0.01 mean that the advection step sets no limit.
    bool StepUnlimited() { return F("adv step") < 0.01f; }
    // The cell size in system units of this run's (possibly finer) grid.
    float RunCellSize() { return r.Float("cellsz", 0) / run.resolutionScale; }
};

bool Resimulating(SolverParamReader& r) { return r.On("resim_resimulate_grid") || r.On("resim_resimulate_particles"); }

void SetMemoryLimit(Context& c)
{
    c.p.limitMode = c.r.Int("limitby", 0);
    c.p.limit = c.r.Int("limit", 0);
}

// The largest input frame's cells at this run's resolution, in millions
// rounded up; the limit becomes that many cells.
bool LimitToResimulationInput(Context& c)
{
    // A missing callback counts as no input, which leaves the limit as the settings gave it.
    const int64_t largest = c.run.largestInputCells ? c.run.largestInputCells() : 0;
    if (largest <= 0)
        return false;
    // In doubles: an amplified input of many cells would overflow 64 bits.
    const double s = c.run.resolutionScale;
    // The scale applies to each axis, hence its cube. 10,000,000 cells at a scale of 1.5 become
    // 33,750,000, which rounds up to 34 million.
    const double millions = std::ceil(std::ceil(double(largest) * s * s * s) / double(kMillion));
    // In mode 2 the limit is a count in millions of cells, as Preallocate reads it.
    c.p.limitMode = 2;
    // Capped before the cast, because converting a double beyond the int range is undefined.
    c.p.limit = int(std::min(millions, double(INT_MAX)));
    return true;
}

void Preallocate(Context& c)
{
    // Bits 1, 4, 5 and 6 are counted whether or not the run's mask has them.
    const uint32_t mask = c.run.channelMask | 0x72;
    const double bytesPerCell = CellMemorySize(mask);
    int millions = 0;
    int megabytes = 0;
    if (c.p.limitMode == 2) {
        millions = c.p.limit;
        // 0.95367431640625 is 1000000 / 1048576 and turns millions of bytes into MB: 100 million
        // cells of 20 bytes give 1907 MB.
        megabytes = int(bytesPerCell * c.p.limit * 0.95367431640625);
    } else {
        // Without a memory callback this is 0, and both logged figures come out as 0. In mode 1
        // the limit is a percentage of the available memory; modes other than 1 and 2 count all of
        // it.
        double available = c.run.availableMemory ? double(c.run.availableMemory()) : 0.0;
        if (c.p.limitMode == 1)
            available *= c.p.limit / 100.0;
        megabytes = int(available / double(1 << 20));
        millions = int(std::lround(available / (bytesPerCell * 1e6)));
    }
    LogPrintf("Preallocating %d million cells (%d MB).\n", millions, megabytes);
}

// What a run fixes at its start: the bits of its kind, the resolution, the
// memory it takes, the frame duration and the cell size.
void SetRunFixed(Context& c)
{
    SolverParamReader& r = c.r;
    const int prealloc = r.Int("prealloc_mem", 0);
    // A setting of 2 preallocates in every case, 1 only for an adaptive grid.
    c.solver.modeFlags.Assign(ModeFlag::kPreallocation, prealloc == 2 || (prealloc == 1 && r.Int("adaptive", 0) > 0));
    c.solver.modeFlags.Assign(ModeFlag::kResimulation, c.Resimulating());
    c.solver.outputFlags.Assign(OutputFlag::kParticlesOnlyNoAdvection | OutputFlag::kParticlesOnlyNoGridStages,
                                c.ParticlesOnly());
    const bool liquidGrid = c.Grid() && r.On("liquid");
    // Wavelet data needs the colour channels too. A resimulation has it only when resim_tmpchan is
    // 4, and a liquid grid resimulation not at all.
    const bool wavelet = r.On("keep wavelet") && r.On("keep rgb") &&
                         (!c.Resimulating() || r.Int("resim_tmpchan", 0) == 4) && !liquidGrid;
    c.solver.outputFlags.Assign(OutputFlag::kWaveletData, wavelet);
    if (liquidGrid && c.run.warn)
        c.run.warn(kLiquidGridResimulationWarning);

    // Must be set before the input scan and the cell size, which both use it. An amplification of
    // 0.5 gives a scale of 1.5: cells two thirds as wide and 3.375 times as many. Resimulating
    // particles alone keeps the scale at 1.
    c.run.resolutionScale = c.Grid() ? 1.0f + r.Float("resim_ampres", 0) : 1.0f;
    // The test of prealloc comes first so that the input is not scanned when preallocation is off.
    // A successful scan leads to Preallocate even when the mode bit above stayed clear, as with
    // prealloc 1 and no adaptive grid.
    const bool scanned = prealloc != 0 && LimitToResimulationInput(c);
    if (scanned || c.solver.modeFlags.Test(ModeFlag::kPreallocation))
        Preallocate(c);

    // Read at the output frame's time, not at t. A time scale of 1 at 30 frames per second gives
    // 1/30.
    c.p.frameDuration = r.Float("timescale", c.run.frameTime) / c.run.frameRate;
    // In metres: the run's cell in system units times the metres per unit.
    c.p.cellSize = c.RunCellSize() * c.run.masterScale;
}

// The lower bound of 0.05 allows one step to span up to 20 frames.
float StepsPerFrame(float wanted) { return std::clamp(wanted, 0.05f, 2000.0f); }

// Cells a liquid may travel in one step when the advection step sets no
// limit: a liquid's steps always follow its flow, whatever the frame rate.
// At one cell the dam break's early surge ran a quarter ahead of the
// experiment, at two a tenth.
constexpr float kLiquidCellsPerStep = 2.0f;

// Needs the liquid mode and the resolution scale, so it runs after both are set.
void SetStepping(Context& c)
{
    SolverParams& p = c.p;
    // Resimulating particles alone takes 0; a grid resimulation has its own quality setting in
    // place of the usual one.
    p.conservationQuality = c.Resimulating() ? (c.ParticlesOnly() ? 0 : c.I("resim_consq")) : c.I("reflprec");
    const bool liquid = p.liquidMode != 0;
    const bool unlimited = c.StepUnlimited() && !liquid;
    // The limit counts cells of the run's grid, so it grows with the resolution to keep the same
    // distance: 2 cells at a scale of 1.5 become 3 finer ones. For gas without a limit, 1000 takes
    // its place.
    if (c.StepUnlimited())
        p.advectionStepLimit = liquid ? kLiquidCellsPerStep * c.run.resolutionScale : 1000.0f;
    else
        p.advectionStepLimit = c.F("adv step") * c.run.resolutionScale;
    p.minStepsPerFrame = StepsPerFrame(c.F("spflimit0"));
    // With no step limit the upper bound equals the lower one, which fixes the number of steps per
    // frame. A liquid keeps its own range, since its steps follow the flow.
    p.maxStepsPerFrame = unlimited ? p.minStepsPerFrame : StepsPerFrame(c.F("spflimit1"));
}

void SetFlowAndFire(Context& c)
{
    SolverParams& p = c.p;
    p.vorticityFromVelocity = c.I("velvort");
    p.vorticity = c.F("vorticity");
    p.pressureDecay = c.F("pressdec");
    p.adaptiveThreshold = c.F("grid_treshold");
    p.cooling = c.F("cooling");
    p.smokeBuoyancy = c.F("smoke_bcy");
    p.fuelBuoyancy = c.F("fuel_bcy");
    p.forcesMassMultiplier = c.F("fmm");
    p.fuelEnergy = c.F("fl_energy");
    p.fuelPropagation = c.F("fl_propg");
    // Stored as a multiple of the ambient temperature, not in kelvin.
    p.ignitionTemperature = c.F("fl_ignition") / kAmbientKelvin;
    p.advectionType = c.I("advtype");
    p.randomizerAmount = c.F("rand");
    p.randomizerFrequency = c.F("rndfrq");
    p.objectVoxelMode = c.I("objvox");
    p.adaptiveMargin = c.I("adapt_margin");
    p.reynoldsNumber = c.F("REYNOLDS");
    p.nonNewtonian = c.F("nonnewt");
    // A fraction of the smoke per step: above 1 it turns smoke negative and
    // then NaN, which buoyancy spreads into the velocities.
    p.smokeDissipation = std::clamp(c.F("smdiss"), 0.0f, 1.0f);
}

void SetLiquid(Context& c)
{
    SolverParams& p = c.p;
    p.strongSurface = c.r.Int("strongsurf", 0);
    p.liquidSteps = c.I("lqsteps");
    p.liquidSmoothingRadius = c.I("lqad");
    // Strong surface mode 1 overrides the sharpness setting with 0.
    p.liquidSharpness = p.strongSurface == 1 ? 0.0f : c.F("lqsharpness");
    p.surfaceTension = c.F("lqsurft");
    p.liquidDensity = c.F("lqdens");
    p.drying = c.F("drying");
    p.liquidViscosity = c.F("lqvisc");
    p.nearStrength = c.F("nearstr");
    // Divided by the width of this run's cell in system units, so doubling the resolution doubles
    // the value.
    p.farStrength = c.F("farstr") / c.RunCellSize();
    p.nearZone = c.I("nearzone");
    p.hold = c.F("hold");
}

void SetFoamAndSplashes(Context& c)
{
    SolverParams& p = c.p;
    // Turns sizes and rates given in system units into cells. TranslateSolverParams must have
    // refreshed it from the cell size first.
    const float cpu = p.cellsPerUnit;
    p.foamBirth = c.F("fbirth");
    p.foamBirthThreshold = c.F("fbthres");
    p.foamHalfLife = c.F("fhlf");
    p.foamOutsideLife = c.F("foutlife");
    p.foamSize = c.F("fsize") * cpu;
    p.foamSizeVariation = c.F("fsizevar");
    // Maps a setting of 0 to a factor of 1, 1 to 0.5 and 3 to 0.25. The splash factor below works
    // the same way.
    p.foamShrinkFactor = 1.0f / (c.F("fshrink") + 1.0f);
    p.foamSizeDistribution = c.F("fszdstrb");
    p.foamCycles = c.I("fcycles");
    p.foamRiseRate = c.F("frise") * cpu;
    p.foamFallRate = c.F("ffall") * cpu;
    p.foamStickiness = c.F("fsticky");
    p.foamStickyDistance = c.F("fstickydst");
    p.foamPatternForces = c.F("fptrn");
    p.foamPatternSize = c.F("fptrnsz") * cpu;
    p.halfLifeVariation = c.I("hlvary");
    p.splashBirth = c.F("spbirth");
    p.splashBirthThreshold = c.F("spbthres") * 0.01f;
    p.splashSize = c.F("spsize") * cpu;
    p.splashSizeVariation = c.F("spsizevar");
    p.splashShrinkFactor = 1.0f / (c.F("spshrink") + 1.0f);
    p.splashSizeDistribution = c.F("spszdstrb");
    p.airFriction = c.F("airfr");
    p.splashToFoam = c.F("sp2foam");
    p.splashTimeout = c.F("timeout");
    p.splashVelocityMultiplier = c.F("spvmult");
    p.splashSplitRate = c.F("spsplit");
    p.splashStickiness = c.F("spstick");
    p.foamOfSplashMinAge = c.F("spfohminage");
    p.affectLiquid = c.F("affectlq");
    p.foamOfSplashDepth = c.F("fohdepth");
}

// A vector of the world in grid axes, of unit length when it has a length.
GlimraUtils::Vector GridDirection(const Context& c, const GlimraUtils::Vector& world)
{
    GlimraUtils::Vector v = c.run.worldToGrid.VectorTransform(world);
    const float length = v.Length();
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    // A vector whose length is zero, NaN or vanishingly small beside its largest component is
    // returned undivided, which avoids a division by zero.
    return 1e18f * length > largest && length > 0.0f ? v * (1.0f / length) : v;
}

// The explicit gravity vector, else standard gravity along the world's up
// axis; both turned into the grid's axes.
void SetGravity(Context& c)
{
    const GlimraUtils::Vector g = c.r.Point("extgrav", c.t);
    const double squared = double(g.x) * g.x + double(g.y) * g.y + double(g.z) * g.z;
    GlimraUtils::Vector out;
    // Below a length of one millionth the vector counts as unset. Otherwise its length is taken in
    // world space and put back after the turn, so a scale in the transform cannot change the
    // strength of gravity.
    if (squared > 1e-12)
        out = GridDirection(c, g) * float(std::sqrt(squared));
    else
        out = GridDirection(c, c.run.worldUp) * (-9.8f * c.F("gmul"));
    c.p.gravity[0] = out.x;
    c.p.gravity[1] = out.y;
    c.p.gravity[2] = out.z;
}

void SetExpansionLimits(Context& c)
{
    // The three low sides come first, then the three high ones: the same numbering as axis + 3 *
    // high in SetWalls.
    static const char* const kSides[6] = {"expxneg", "expyneg", "expzneg", "expxpos", "expypos", "expzpos"};
    int32_t* limits = c.p.expansionLimits;
    // INT_MAX stands for no limit. It applies to a fixed grid, to one without a maximum expansion,
    // and to every resimulation.
    if (c.r.Int("adaptive", 0) == 0 || !c.On("maxexp") || c.Resimulating()) {
        std::fill(limits, limits + 6, INT_MAX);
    } else if (c.run.expansionLimits) {
        c.run.expansionLimits(c.t, limits);
    } else {
        for (int side = 0; side < 6; ++side)
            limits[side] = c.I(kSides[side]);
    }
}

void SetFlags(Context& c)
{
    const int refl = c.r.Int("refltype", 0);
    c.p.reflectionSubMode = 0;
    c.p.reflectionType = refl;
    bool symmetric = refl == 1;
    // Values up to 3 are the type itself. Larger ones are packed: bit 0 is the symmetric wall,
    // bits 1 to 3 the type, and bits 3 and 4 choose the sub-mode, with bit 4 winning. 21 gives
    // sub-mode 2, type 2 and symmetric; 9 gives sub-mode 1, type 4 and symmetric.
    if (refl > 3) {
        c.p.reflectionSubMode = (refl & 16) ? 2 : (refl & 8) ? 1 : 0;
        c.p.reflectionType = (refl >> 1) & 7;
        symmetric = (refl & 1) != 0;
    }
    IFluidCore& s = c.solver;
    // Reads the cooling that SetFlowAndFire stored in this call, so that setter must run earlier.
    s.runFlags.Assign(RunFlag::kCooling, c.p.cooling > 0.0001f);
    s.runFlags.Assign(RunFlag::kWallReflection, symmetric);
    s.runFlags.Assign(RunFlag::kGravity, c.r.On("grav"));
    s.featureFlags.Assign(FeatureFlag::kContainerMotion, c.On("ext wind"));
    // The setting is the inverse of the flag: uniform mass switched on clears it.
    s.featureFlags.Assign(FeatureFlag::kNonUniformMass, !c.On("uniform_mass"));
    s.featureFlags.Assign(FeatureFlag::kNoShrinkBelowStart, c.On("nbigrid"));
    s.featureFlags.Assign(FeatureFlag::kWetting, c.On("wetting"));
    s.featureFlags.Assign(FeatureFlag::kBurning, c.r.On("burning"));
    s.modeFlags.Assign(ModeFlag::kFlatLiquids, c.r.On("flatliquids"));
    s.modeFlags.Assign(ModeFlag::kRandomInjection, c.On("rndinj"));
    s.modeFlags.Assign(ModeFlag::kFoamWanted, c.r.On("foam"));
    s.modeFlags.Assign(ModeFlag::kSplashesWanted, c.r.On("splashes"));
}

// Only a changed setting touches the walls: each side closed before is
// opened, each side closed now is closed, and the wrap bits follow.
void SetWalls(Context& c)
{
    static const char* const kBounds[3] = {"x_bound", "y_bound", "z_bound"};
    for (int axis = 0; axis < 3; ++axis) {
        // Bit 0 closes the low side, bit 1 the high side, and bit 2 wraps the axis. For z going
        // from 1 to 6, side 2 is opened, side 5 is closed and the wrap bits 0x24 are set.
        const int v = c.I(kBounds[axis]);
        const int before = c.run.previousWalls[axis];
        if (v == before)
            continue;
        for (int high = 0; high < 2; ++high) {
            const int bit = 1 << high;
            const int side = axis + 3 * high;
            if (before & bit)
                c.solver.SetWall(side, WallType::kOpen);
            if (v & bit)
                c.solver.SetWall(side, WallType::kClose);
        }
        const int32_t wrap = (1 << axis) | (1 << (axis + 3));
        c.p.wrapMask = (v & 4) ? (c.p.wrapMask | wrap) : (c.p.wrapMask & ~wrap);
        // Remembered so that the next call sees only real changes; the caller has to carry it from
        // step to step.
        c.run.previousWalls[axis] = v;
    }
}

}  // namespace

// Reads at time 0 throughout, so animated switches do not change the mask during a run.
uint32_t SolverChannelMask(SolverParamReader& r)
{
    const bool resim = Resimulating(r);
    const int kept = r.Int("resim_tmpchan", 0);
    uint32_t mask = 0;
    // Burning brings in arrays 2 and 10 even when neither is asked for by its own setting.
    if (r.On("keep sm") || r.On("burning"))
        mask |= 1u << 2;
    if (r.On("keep_fl") || r.On("burning"))
        mask |= 1u << 10;
    // A resimulation drops colour when resim_tmpchan is 0 or 2, and the wavelet array below for 0
    // to 3, so a value of 4 keeps both.
    if (r.On("keep rgb") && !(resim && (kept == 0 || kept == 2)))
        mask |= GridChannel::kColorBits;
    if (r.On("keep wavelet") && !r.On("liquid") && !(resim && kept >= 0 && kept <= 3))
        mask |= GridChannel::kColorBits | kWaveletArray;
    return mask;
}

void TranslateSolverParams(SolverParamReader& reader, SolverParamRun& run, IFluidCore& solver, bool first)
{
    LogPrintf("SetSolverParams\n");
    Context c{reader, run, solver, solver.params, run.t};
    SolverParams& p = solver.params;
    p.liquidMode = reader.On("liquid") ? 1 : 0;
    // The level is a percentage of the grid's height: 25 on 80 cells gives 20. A value of -1 means
    // no initial fill.
    p.fillLevel = reader.On("initfill") ? reader.Float("flevel", 0) * 0.01f * float(run.gridCellsZ) : -1.0f;
    p.adaptiveChannel = reader.Int("adaptive", 0);
    // A preallocated run keeps the limit from its start, which may come from the input scan;
    // reading the settings again at a step would replace it.
    if (first || !solver.modeFlags.Test(ModeFlag::kPreallocation))
        SetMemoryLimit(c);
    if (first)
        SetRunFixed(c);
    // Must follow SetRunFixed, which sets the cell size at the start; later calls reuse the size
    // stored then. The setters below depend on this value.
    p.cellsPerUnit = run.masterScale / p.cellSize;
    SetStepping(c);
    SetFlowAndFire(c);
    SetLiquid(c);
    SetFoamAndSplashes(c);
    SetGravity(c);
    SetExpansionLimits(c);
    SetFlags(c);
    // The walls handed over before stay untouched at the start, so the first step compares against
    // what the caller passed in.
    if (first)
        return;
    solver.SetChannelMask(run.channelMask);
    solver.SetGridTransform(run.gridToWorld);
    SetWalls(c);
}
