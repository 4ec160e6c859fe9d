#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/stages/BurnAndCool.h"
#include "solver/stages/FrameCopyCooling.h"
#include "solver/tests/ThreadParity.h"

namespace {

using namespace stagetest;

constexpr uint32_t kSmokeAndFuel = (1u << GridChannel::kSmoke) | (1u << GridChannel::kFuel);

// A solver with burning on and cooling and pressure decay off.
void LayBurningGrid(CFluidCore& core, const IntPoint& size)
{
    core.featureFlags.Set(FeatureFlag::kBurning);
    core.params.fuelEnergy = 10.0f;
    core.params.fuelPropagation = 1.0f;
    core.params.ignitionTemperature = 2.0f;
    LayGrid(core, size, kSmokeAndFuel);
}

float& Fuel(CFluidCore& core, int c)
{
    return core.channels[CFluidCore::kStateSet][GridChannel::kFuel][c];
}

float& Smoke(CFluidCore& core, int c)
{
    return core.channels[CFluidCore::kStateSet][GridChannel::kSmoke][c];
}

// The burnt fuel b adds fuel energy x b to T (in units of 300 K), twice its
// amount of smoke, and a volume source of 12 x propagation x the relative
// temperature rise.
TEST(BurnAndCool, BurningTurnsFuelIntoSmokeHeatAndExpansion)
{
    struct Case {
        const char* what;
        float fuel, smoke, T, solid;
        float wantFuel, wantSmoke, wantT, wantVolume;
    };
    const Case cases[] = {
        {"room 0.2 limits the burn", 0.3f, 0.5f, 3.0f, 0, 0.1f, 0.9f, 5.0f, 8.0f},
        {"fuel below the room burns out", 0.05f, 0.45f, 3.0f, 0, 0.0f, 0.55f, 3.5f, 2.0f},
        {"no room left", 0.5f, 0.5f, 3.0f, 0, 0.5f, 0.5f, 3.0f, 0.0f},
        {"exactly at ignition", 0.3f, 0.5f, 2.0f, 0, 0.3f, 0.5f, 2.0f, 0.0f},
        {"below ignition", 0.3f, 0.5f, 1.5f, 0, 0.3f, 0.5f, 1.5f, 0.0f},
        {"solid cell", 0.3f, 0.5f, 3.0f, 1, 0.3f, 0.5f, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CFluidCore core(nullptr);
        LayBurningGrid(core, IntPoint(1, 1, 1));
        Fuel(core, 0) = c.fuel;
        Smoke(core, 0) = c.smoke;
        core.cells[0].T = c.T;
        core.cells[0].solid |= uint16_t(c.solid);
        BurnAndCool(core, -1, 0.04f);
        EXPECT_NEAR(Fuel(core, 0), c.wantFuel, 1e-6f) << c.what;
        EXPECT_NEAR(Smoke(core, 0), c.wantSmoke, 1e-6f) << c.what;
        EXPECT_NEAR(core.cells[0].T, c.wantT, 1e-5f) << c.what;
        EXPECT_NEAR(core.cells[0].volume, c.wantVolume, 1e-5f) << c.what;
    }
    // Burning out leaves no fuel at all, not a rounding residue.
    CFluidCore core(nullptr);
    LayBurningGrid(core, IntPoint(1, 1, 1));
    Fuel(core, 0) = 0.05f;
    Smoke(core, 0) = 0.45f;
    core.cells[0].T = 3.0f;
    BurnAndCool(core, -1, 0.04f);
    EXPECT_EQ(Fuel(core, 0), 0.0f);
}

// One cell per temperature, cooled over dt with cell size 0.1 m.
void CoolingGrid(CFluidCore& core, const std::vector<float>& temperatures)
{
    core.runFlags.Set(RunFlag::kCooling);
    core.params.cooling = 1.0f;
    core.params.cellSize = 0.1f;
    LayGrid(core, IntPoint(int(temperatures.size()), 1, 1));
    for (size_t i = 0; i < temperatures.size(); ++i)
        core.cells[i].T = temperatures[i];
}

// Over a short step a hot cell loses sigma / 1000 x Tk^4 x dt / cell size
// kelvin, sigma being the Stefan-Boltzmann constant. Each step is cut so that
// it cools the cell by about 0.1 %, at temperatures where single precision
// still resolves so short a step.
TEST(BurnAndCool, ShortStepsCoolAtTheStefanBoltzmannRate)
{
    const double sigma = 5.670374e-8;
    for (float t : {1.5f, 2.0f, 3.0f, 5.0f}) {
        const double kelvin = 300.0 * t;
        const double rate = sigma / 1000.0 * std::pow(kelvin, 4) / 0.1;
        const float dt = float(1e-3 * kelvin / rate);
        CFluidCore core(nullptr);
        CoolingGrid(core, {t});
        BurnAndCool(core, -1, dt);
        const double drop = kelvin - 300.0 * core.cells[0].T;
        EXPECT_NEAR(drop, rate * dt, 0.01 * rate * dt) << "T " << t;
    }
}

// 1 / Tk^3 relaxes towards 1 / 300^3 by the factor e = exp(-k / (1/300^3 -
// 1/Tk^3)) with k = cooling x 1.701e-10 x dt / cell size; the contraction
// enters the volume field as (T'/T - 1) / (dt + 1e-4).
TEST(BurnAndCool, CoolingFollowsTheClosedFormAndContracts)
{
    const std::vector<float> temperatures = {1.5f, 3.0f, 10.0f, 40.0f};
    for (float dt : {0.01f, 1.0f, 30.0f}) {
        CFluidCore core(nullptr);
        CoolingGrid(core, temperatures);
        BurnAndCool(core, -1, dt);
        for (size_t i = 0; i < temperatures.size(); ++i) {
            const double kelvin = 300.0 * temperatures[i];
            const double ambient = 1.0 / (300.0 * 300.0 * 300.0);
            const double inverseCube = 1.0 / (kelvin * kelvin * kelvin);
            const double k = 1.701e-10 * dt / 0.1;
            const double e = std::exp(-(1.0 - std::pow(kelvin, -4)) * k / (ambient - inverseCube));
            const double want = std::pow(inverseCube + (1.0 - e) * (ambient - inverseCube), -1.0 / 3.0) / 300.0;
            const CELL& cell = core.cells[i];
            EXPECT_NEAR(cell.T, want, 2e-5 * want) << "T " << temperatures[i] << ", dt " << dt;
            const double contraction = (cell.T / temperatures[i] - 1.0) / (dt + 1e-4);
            EXPECT_NEAR(cell.volume, contraction, 1e-4 * std::fabs(contraction) + 1e-6);
            EXPECT_LT(cell.volume, 0.0f);
        }
    }
}

TEST(BurnAndCool, CoolingNeverGoesBelowTheAmbient)
{
    std::vector<float> temperatures;
    for (float t = 1.0000001f; t < 5000.0f; t *= 1.013f)
        temperatures.push_back(t);
    temperatures.push_back(1.0f);
    temperatures.push_back(0.5f);
    for (float dt : {1e-3f, 1.0f, 1e3f, 1e7f}) {
        CFluidCore core(nullptr);
        CoolingGrid(core, temperatures);
        BurnAndCool(core, -1, dt);
        for (size_t i = 0; i < temperatures.size(); ++i) {
            ASSERT_GE(core.cells[i].T, std::min(temperatures[i], 1.0f)) << "T " << temperatures[i] << ", dt " << dt;
            ASSERT_LE(core.cells[i].T, std::max(temperatures[i], 1.0f)) << "cooling never heats";
            ASSERT_LE(core.cells[i].volume, 0.0f);
        }
        // At or below the ambient nothing happens.
        EXPECT_EQ(core.cells[temperatures.size() - 1].T, 0.5f);
        EXPECT_EQ(core.cells[temperatures.size() - 1].volume, 0.0f);
        EXPECT_EQ(core.cells[temperatures.size() - 2].T, 1.0f);
    }
    // A very long step brings T close to 1.
    CFluidCore core(nullptr);
    CoolingGrid(core, {10.0f});
    BurnAndCool(core, -1, 1e7f);
    EXPECT_NEAR(core.cells[0].T, 1.0f, 1e-3f);
}

// The frame copy cools by the same law as the state: the same cooled value
// at ordinary temperatures, and past the float range of Tk^4 a finite value
// instead of NaN, never above the input.
TEST(BurnAndCool, FrameCopyCoolsByTheStateLawAndStaysFiniteWhenVeryHot)
{
    const std::vector<float> temperatures = {1.5f, 5.0f, 1e7f, 1e9f, 1e30f, 3e38f};
    CFluidCore core(nullptr);
    CoolingGrid(core, temperatures);
    for (size_t i = 0; i < temperatures.size(); ++i)
        core.cells[i].frameT = temperatures[i];
    CoolFrameCopy(core, -1, 0.01f);
    for (size_t i = 0; i < temperatures.size(); ++i) {
        const float t = core.cells[i].frameT;
        EXPECT_TRUE(std::isfinite(t)) << "T " << temperatures[i];
        EXPECT_LE(t, temperatures[i]) << "cooling never heats";
        EXPECT_GE(t, 1.0f) << "never below the ambient";
    }
    BurnAndCool(core, -1, 0.01f);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(core.cells[i].frameT, core.cells[i].T, 1e-5f * temperatures[i]) << "T " << temperatures[i];
}

// Under forward transfer the frame copy holds T times the weight each cell
// received; the cooling of the temperature must not depend on that weight
// (an unnormalised sum once showed air below 300 K).
TEST(BurnAndCool, ForwardTransferFrameCopyCoolsTheNormalisedTemperature)
{
    const std::vector<float> temperatures = {1.5f, 5.0f, 20.0f};
    CFluidCore plain(nullptr);
    CoolingGrid(plain, temperatures);
    for (size_t i = 0; i < temperatures.size(); ++i)
        plain.cells[i].frameT = temperatures[i];
    CoolFrameCopy(plain, -1, 0.01f);
    for (float weight : {3.0f, 0.25f, 0x1p-40f}) {
        CFluidCore core(nullptr);
        core.params.advectionType = 2;
        CoolingGrid(core, temperatures);
        for (size_t i = 0; i < temperatures.size(); ++i) {
            core.cells[i].volume = weight;
            core.cells[i].frameT = temperatures[i] * weight;
        }
        CoolFrameCopy(core, -1, 0.01f);
        for (size_t i = 0; i < temperatures.size(); ++i) {
            const float t = core.cells[i].frameT / weight;
            EXPECT_NEAR(t, plain.cells[i].frameT, 1e-5f * temperatures[i]) << "weight " << weight;
            EXPECT_GE(t, 1.0f) << "weight " << weight;
        }
    }
}

// In liquid mode the frame copy holds liquid fractions: an overfull cell
// keeps what it holds in the stored frame.
TEST(BurnAndCool, FrameCopyOfALiquidIsNotCooled)
{
    const std::vector<float> fractions = {1.5f, 1.02f, 0.5f};
    for (int type : {0, 2}) {
        CFluidCore core(nullptr);
        CoolingGrid(core, fractions);
        core.params.liquidMode = 1;
        core.params.advectionType = type;
        for (size_t i = 0; i < fractions.size(); ++i) {
            core.cells[i].volume = 1.0f;
            core.cells[i].frameT = fractions[i];
        }
        CoolFrameCopy(core, -1, 1.0f);
        for (size_t i = 0; i < fractions.size(); ++i)
            EXPECT_EQ(core.cells[i].frameT, fractions[i]) << "advection type " << type;
    }
}

// Gas moving along +z expands, along -z contracts, at the rate
// (exp(12.74e-5 x decay x dt x cell size x vz) - 1) / (dt + 1e-4).
TEST(BurnAndCool, PressureDecayExpandsRisingGasAndContractsSinkingGas)
{
    const float vz[] = {5.0f, -5.0f, 0.0f};
    CFluidCore core(nullptr);
    core.params.pressureDecay = 100.0f;
    core.params.cellSize = 0.5f;
    LayGrid(core, IntPoint(3, 1, 1));
    for (int c = 0; c < 3; ++c)
        core.cells[c].vz = vz[c];
    const float dt = 0.04f;
    BurnAndCool(core, -1, dt);
    for (int c = 0; c < 3; ++c) {
        const double want = std::expm1(12.74e-5 * 100.0 * dt * 0.5 * vz[c]) / (dt + 1e-4);
        EXPECT_NEAR(core.cells[c].volume, want, 1e-3 * std::fabs(want) + 1e-7) << "vz " << vz[c];
        EXPECT_EQ(core.cells[c].T, 1.0f);
    }
    EXPECT_GT(core.cells[0].volume, 0.0f);
    EXPECT_LT(core.cells[1].volume, 0.0f);
}

TEST(BurnAndCool, SameBitsForAnyThreadCount)
{
    const IntPoint size(9, 7, 5);
    ExpectSameBitsForAnyThreadCount(
        [&](CFluidCore& core) {
            LayBurningGrid(core, size);
            core.runFlags.Set(RunFlag::kCooling);
            core.params.pressureDecay = 2.0f;
            for (int c = 0; c < int(core.CellCount()); ++c) {
                core.cells[c].T = 1.0f + Pattern(c) * 0.1f;
                core.cells[c].vz = Pattern(c, 1) - 20.0f;
                Fuel(core, c) = Pattern(c, 2) * 0.004f;
                Smoke(core, c) = Pattern(c, 3) * 0.003f;
            }
        },
        [](CFluidCore& core, int thread) { BurnAndCool(core, thread, 0.04f); });
}

}  // namespace
