#pragma once

#include <climits>
#include <cstdint>

// The solver's settings, filled by the simulation driver before a run from
// the simulator's parameters (named in the comments; cpu = cells per scene
// unit, amp = the resimulation resolution multiplier). The solver never reads
// the host's parameters itself. A new record holds the defaults below.
struct SolverParams {
    int32_t strongSurface = 0;      // "strongsurf"
    int32_t reflectionSubMode = 0;  // from "refltype" above 3: 1 for bit 8, 2 for bit 16 (16 wins)
    int32_t reflectionType = 0;     // "refltype", or (refltype >> 1) & 7 above 3
    // Bits 0..5 = sides -x, -y, -z, +x, +y, +z that wrap around.
    int32_t wrapMask = 0;
    // 0, 1, 2: the gravity component of largest magnitude; negative until
    // thread 0 computes it at the start of a run.
    int32_t gravityAxis = -1;
    // Bits 0..5 = sides closed by a wall.
    uint32_t wallMask = 0;
    float cellSize = 1.0f;      // metres: "cellsz" / amp x unit scale
    float cellsPerUnit = 1.0f;  // unit scale in metres / cell size
    float gravity[3] = {0.0f, 0.0f, -9.8f};  // in grid axes
    int32_t conservationQuality = 4;         // "reflprec"
    float advectionStepLimit = 8.0f;         // cells per step: "adv step" x amp
    float minStepsPerFrame = 0.1f;           // "spflimit0"
    float maxStepsPerFrame = 1000.0f;        // "spflimit1"
    int32_t vorticityFromVelocity = 0;       // "velvort"
    float vorticity = 0.05f;                 // "vorticity"
    float pressureDecay = 0.0f;              // "pressdec"
    float frameDuration = 1.0f;              // seconds per output frame
    int32_t adaptiveChannel = 1;             // "adaptive": 0 off, else the GridChannel watched
    float adaptiveThreshold = 700.0f;        // "grid_treshold"
    float cooling = 1.0f;                    // "cooling"
    float smokeBuoyancy = 0.0f;              // "smoke_bcy"
    float fuelBuoyancy = 0.0f;               // "fuel_bcy"
    float forcesMassMultiplier = 1.0f;       // "fmm"
    float fuelEnergy = 10.0f;                // "fl_energy"
    float fuelPropagation = 0.0f;            // "fl_propg"
    float ignitionTemperature = 0.0f;        // "fl_ignition" / 300
    // "liquid": non-zero makes the cell's T the liquid fraction.
    int32_t liquidMode = 0;
    int32_t liquidSteps = 1;            // "lqsteps"
    int32_t liquidSmoothingRadius = 0;  // "lqad"
    float liquidSharpness = 1.0f;       // "lqsharpness"
    float surfaceTension = 0.0f;        // "lqsurft"
    float liquidDensity = 1000.0f;      // "lqdens"
    int32_t advectionType = 0;          // "advtype"
    float drying = 0.0f;                // "drying"
    int32_t limitMode = 0;              // "limitby": 0 none, 1 free memory in percent, 2 million cells
    int32_t limit = 0;                  // "limit"
    float randomizerAmount = 0.0f;      // "rand"
    float randomizerFrequency = 0.0f;   // "rndfrq"
    int32_t reserved0 = 0;
    float liquidViscosity = 0.8f;        // "lqvisc"
    float foamBirth = 4.0f;              // "fbirth"
    float foamBirthThreshold = 50.0f;    // "fbthres"
    float foamHalfLife = 1.0f;           // "fhlf"
    float foamOutsideLife = 0.0f;        // "foutlife"
    float foamSize = 0.0f;               // cpu x "fsize"
    float foamSizeVariation = 0.0f;      // "fsizevar"
    float foamShrinkFactor = 0.0f;       // 1 / ("fshrink" + 1)
    float foamSizeDistribution = 100.0f; // "fszdstrb"
    int32_t foamCycles = 8;              // "fcycles"
    float foamRiseRate = 0.0f;           // cpu x "frise"
    float foamFallRate = 0.0f;           // cpu x "ffall"
    float reserved1 = 0.0f;
    float foamStickiness = 0.0f;         // "fsticky"
    float foamStickyDistance = 1.0f;     // "fstickydst"
    float foamPatternForces = 0.0f;      // "fptrn"
    float foamPatternSize = 10.0f;       // cpu x "fptrnsz"
    int32_t halfLifeVariation = 0;       // "hlvary"
    float splashBirth = 4.0f;            // "spbirth"
    float splashBirthThreshold = 50.0f;  // 0.01 x "spbthres"
    float splashSize = 0.0f;             // cpu x "spsize"
    float splashSizeVariation = 0.0f;    // "spsizevar"
    float splashShrinkFactor = 0.0f;     // 1 / ("spshrink" + 1)
    float splashSizeDistribution = 0.0f; // "spszdstrb"
    float airFriction = 1.0f;            // "airfr"
    float splashToFoam = 0.0f;           // "sp2foam"
    float splashTimeout = 0.0f;          // "timeout"
    float splashVelocityMultiplier = 1.0f;  // "spvmult"
    float splashSplitRate = 0.0f;        // "spsplit"
    float splashStickiness = 0.0f;       // "spstick"
    float foamOfSplashMinAge = 0.0f;     // "spfohminage"
    float affectLiquid = 0.0f;           // "affectlq"
    float foamOfSplashDepth = 0.0f;      // "fohdepth"
    int32_t objectVoxelMode = 0;         // "objvox"
    float waveletStrength = 3.0f;        // "resim_wvstr"
    float waveletCutoff = 0.001f;        // "resim_wvcut"
    // Largest total expansion per side (-x, -y, -z, +x, +y, +z); INT_MAX is
    // unlimited.
    int32_t expansionLimits[6] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    // Scale of the container-motion change and of the initial container wind.
    float inertiaMultiplier = 1.0f;
    int32_t adaptiveMargin = 0;  // "adapt_margin", cells
    // Cells along the gravity axis below which the grid starts full of
    // liquid; -1 without "initfill".
    float fillLevel = 0.0f;
    float nearStrength = 1.0f;  // "nearstr"
    float farStrength = 1.0f;   // "farstr" / ("cellsz" / amp)
    int32_t nearZone = 3;       // "nearzone"
    float hold = 0.0f;          // "hold"
    float reynoldsNumber = 0.0f;    // "REYNOLDS"
    float nonNewtonian = 0.0f;      // "nonnewt"
    float smokeDissipation = 0.0f;  // "smdiss"
};
