/*
 * Checks the import of channels from a source grid into a solver's grid of the same or another
 * size, with and without added wavelet turbulence. Source builds the input arrays and hands them
 * to FillChannels; the tests then read the cells and arrays of the solver. Constant, linear or
 * zero inputs give results that can be worked out by hand, and other tests compare two solvers
 * byte by byte. The noise tile behind the turbulence is tested on its own through its frequency
 * spectrum.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/bodies/ChannelImport.h"
#include "solver/bodies/NoiseTile.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GridChannel::Bit;

constexpr uint32_t kVelocity = Bit(GridChannel::kVelocityX) | Bit(GridChannel::kVelocityY) | Bit(GridChannel::kVelocityZ);
constexpr uint32_t kColour = Bit(GridChannel::kRed) | Bit(GridChannel::kGreen) | Bit(GridChannel::kBlue);

// Source arrays over a grid of size, by GridChannel id.
struct Source {
    explicit Source(const IntPoint& size) : size(size) {}

    using Field = std::function<float(int x, int y, int z)>;

    // Stores the field with x running fastest, the order of the solver's cells. The pointer is
    // taken after the resize, which may move the data. It points into this object's own vector, so
    // a copied Source would still refer to the arrays of the first one.
    void Set(int id, const Field& field)
    {
        values[id].resize(size_t(size.x) * size.y * size.z);
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    values[id][size_t(x + size.x * (y + size.y * z))] = field(x, y, z);
        pointers[id] = values[id].data();
    }
    // Only the pointer goes; a null entry is how the import learns that a channel is absent.
    void Drop(int id) { pointers[id] = nullptr; }

    // Velocity, texture coordinates at the cell position and a band that
    // varies between 0.2 and 1.
    void SetTurbulenceInputs(float vx, float vy, float vz)
    {
        Set(GridChannel::kVelocityX, [=](int, int, int) { return vx; });
        Set(GridChannel::kVelocityY, [=](int, int, int) { return vy; });
        Set(GridChannel::kVelocityZ, [=](int, int, int) { return vz; });
        const IntPoint s = size;
        Set(GridChannel::kRed, [=](int x, int, int) { return float(x) / float(s.x); });
        Set(GridChannel::kGreen, [=](int, int y, int) { return float(y) / float(s.y); });
        Set(GridChannel::kBlue, [=](int, int, int z) { return float(z) / float(s.z); });
        Set(GridChannel::kWavelet, [](int x, int y, int z) { return 0.6f + 0.4f * std::sin(0.7f * float(x + 2 * y + 3 * z)); });
    }

    int SizeArgument(int axis) const { return size[axis]; }

    // Hands over all 16 pointers whatever the mask says. That is how a request for velocity alone
    // still gives the turbulence its texture coordinates and band.
    void SendTo(CFluidCore& core, int mask) const
    {
        const int sizes[3] = {size.x, size.y, size.z};
        core.FillChannels(mask, pointers, sizes);
    }

    IntPoint size;
    std::vector<float> values[16];
    float* pointers[16] = {};
};

// Turns a cell index back into its position, the inverse of x + sx x (y + sy x z). On a 12^3 grid
// cell 157 gives x = 157 % 12 = 1, y = 13 % 12 = 1 and z = 157 / 144 = 1.
IntPoint At(const CFluidCore& core, int c)
{
    const IntPoint& s = core.gridSize;
    return IntPoint(c % s.x, (c / s.x) % s.y, c / (s.x * s.y));
}

// Must run before the import, which reads these settings. bySource selects the method that goes
// through the source cells instead of the grid cells.
void Turbulent(CFluidCore& core, bool bySource, float strength = 3.0f)
{
    core.outputFlags.Set(OutputFlag::kWaveletTurbulence);
    core.outputFlags.Assign(OutputFlag::kWaveletBySourceCell, bySource);
    core.params.waveletStrength = strength;
}

// Copies the raw records, so a comparison covers each field and flag bit and tells apart values
// that compare equal as floats, such as 0 and -0.
std::vector<uint8_t> CellBytes(const CFluidCore& core)
{
    std::vector<uint8_t> bytes(sizeof(CELL) * size_t(core.CellCount()));
    std::memcpy(bytes.data(), core.cells, bytes.size());
    return bytes;
}

TEST(ChannelImport, SameSizeCopiesWithATemperatureFloor)
{
    const IntPoint size(6, 5, 4);
    CFluidCore core(nullptr);
    LayGrid(core, size, Bit(GridChannel::kSmoke));
    Source source(size);
    // The plane x = 0 holds 0 K, which must arrive as the floor 0.001; elsewhere 600 / 300 = 2.
    source.Set(GridChannel::kTemperature, [](int x, int, int) { return x == 0 ? 0.0f : 600.0f; });
    source.Set(GridChannel::kSmoke, [](int x, int y, int z) { return float(x + y + z); });
    source.SendTo(core, Bit(GridChannel::kTemperature) | Bit(GridChannel::kSmoke));
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const IntPoint p = At(core, c);
        EXPECT_EQ(core.cells[c].T, p.x == 0 ? 0.001f : 2.0f);
        EXPECT_EQ(core.channels[CFluidCore::kStateSet][GridChannel::kSmoke][c], float(p.x + p.y + p.z));
    }

    // Channel 14 has no array: nothing changes, and no flag either.
    const std::vector<uint8_t> before = CellBytes(core);
    core.outputFlags.Set(OutputFlag::kWaveletTurbulence);
    source.Set(GridChannel::kWavelet, [](int, int, int) { return 5.0f; });
    source.SendTo(core, int(Bit(GridChannel::kWavelet)));
    EXPECT_EQ(CellBytes(core), before);
    EXPECT_TRUE(core.outputFlags.Test(OutputFlag::kWaveletTurbulence));
}

TEST(ChannelImport, ResampledTemperatureHasNoFloor)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(12, 12, 12));
    Source source(IntPoint(6, 6, 6));
    // The floor belongs to the copy between equal sizes. Going from 6 to 12 cells the values are
    // interpolated, and a 0 stays 0.
    source.Set(GridChannel::kTemperature, [](int, int, int) { return 0.0f; });
    source.SendTo(core, Bit(GridChannel::kTemperature));
    for (int c = 0; c < int(core.CellCount()); ++c)
        ASSERT_EQ(core.cells[c].T, 0.0f);
}

// Trilinear interpolation reproduces a linear field: smoke = x on a 20^3
// source is 0.5 x on 40^3 below the clamped upper border.
TEST(ChannelImport, ResamplingReproducesLinearFields)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(40, 40, 40), Bit(GridChannel::kSmoke));
    Source source(IntPoint(20, 20, 20));
    source.Set(GridChannel::kSmoke, [](int x, int, int) { return float(x); });
    source.SendTo(core, Bit(GridChannel::kSmoke));
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const int x = At(core, c).x;
        const float smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke][c];
        // Cell 38 reads source position 19, the last cell. Cell 39 would read 19.5 and is clamped
        // to 19. Halves are exact in float, so equality holds.
        ASSERT_EQ(smoke, x < 39 ? 0.5f * float(x) : 19.0f) << "x " << x;
    }
}

// Velocities are in cells per second: a finer grid has more cells per
// distance.
TEST(ChannelImport, VelocityIsScaledToTheFinerCells)
{
    // The scale is grid size over source size for each axis, such as 15 / 5 = 3 and 12 / 6 = 2 in
    // the third case.
    const struct {
        const char* name;
        IntPoint source, grid;
        bool turbulence;
        float scale[3];
    } cases[] = {
        {"half size", {10, 10, 10}, {20, 20, 20}, false, {2, 2, 2}},
        {"40 into 100", {40, 8, 8}, {100, 20, 20}, false, {2.5f, 2.5f, 2.5f}},
        {"multiples per axis", {5, 6, 6}, {15, 12, 12}, false, {3, 2, 2}},
        {"by source, no band", {6, 6, 6}, {12, 12, 12}, true, {2, 2, 2}},
    };
    for (const auto& test : cases) {
        CFluidCore core(nullptr);
        LayGrid(core, test.grid);
        Source source(test.source);
        // A constant field interpolates to itself, so only the scale can change the values.
        source.SetTurbulenceInputs(1.0f, -2.0f, 3.0f);
        // A band of 0 gives noise without amplitude, so the case with turbulence must give the
        // bare scaled velocity as well.
        source.Set(GridChannel::kWavelet, [](int, int, int) { return 0.0f; });
        if (test.turbulence)
            Turbulent(core, true);
        source.SendTo(core, int(kVelocity));
        for (int c = 0; c < int(core.CellCount()); ++c) {
            ASSERT_FLOAT_EQ(core.cells[c].vx, test.scale[0]) << test.name;
            ASSERT_FLOAT_EQ(core.cells[c].vy, -2.0f * test.scale[1]) << test.name;
            ASSERT_FLOAT_EQ(core.cells[c].vz, 3.0f * test.scale[2]) << test.name;
        }
    }
}

TEST(ChannelImport, TurbulenceWithoutTextureCoordinatesIsClearedAndBuildsNoTile)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(12, 12, 12));
    Source source(IntPoint(6, 6, 6));
    source.SetTurbulenceInputs(1.0f, 0.0f, 0.0f);
    // One missing coordinate is enough to switch the turbulence off. The velocity itself must
    // still arrive, 1 x 12 / 6 = 2.
    source.Drop(GridChannel::kBlue);
    Turbulent(core, true);
    source.SendTo(core, int(kVelocity));
    EXPECT_FALSE(core.outputFlags.Test(OutputFlag::kWaveletTurbulence));
    // The tile must not be built before the inputs are known to be complete.
    EXPECT_EQ(core.randomTable, nullptr);
    EXPECT_FLOAT_EQ(core.cells[0].vx, 2.0f);
}

// An amplitude below the cutoff adds nothing: the plain trilinear values,
// bit for bit, for every kernel.
TEST(ChannelImport, CellsBelowTheCutoffGetThePlainValues)
{
    const struct {
        const char* name;
        IntPoint source, grid;
        bool bySource;
    } cases[] = {
        {"resample", {8, 8, 8}, {20, 20, 20}, false},
        {"exact", {8, 8, 8}, {16, 16, 16}, false},
        {"by source", {8, 8, 8}, {16, 16, 16}, true},
    };
    for (const auto& test : cases) {
        Source source(test.source);
        source.SetTurbulenceInputs(1.5f, -0.5f, 2.0f);
        CFluidCore plain(nullptr);
        LayGrid(plain, test.grid);
        // The reference comes from a solver that never had turbulence switched on.
        source.SendTo(plain, int(kVelocity));

        CFluidCore quiet(nullptr);
        LayGrid(quiet, test.grid);
        Turbulent(quiet, test.bySource);
        quiet.params.waveletCutoff = 100.0f;
        source.SendTo(quiet, int(kVelocity));
        // Missing inputs would have cleared the flag. That it is still set shows that the equal
        // values come from the cutoff, not from the turbulence being dropped.
        EXPECT_TRUE(quiet.outputFlags.Test(OutputFlag::kWaveletTurbulence)) << test.name;
        EXPECT_EQ(CellBytes(quiet), CellBytes(plain)) << test.name;
    }
}

// A solver that counts the velocity writes of every cell, and any outside
// the grid.
class CountingSolver : public CFluidCore {
public:
    // LayGrid has to come first, as CellCount sets the length of the counters. make_unique starts
    // them all at 0.
    explicit CountingSolver(const IntPoint& size) : CFluidCore(nullptr)
    {
        LayGrid(*this, size);
        writes = std::make_unique<std::atomic<int>[]>(size_t(CellCount()));
    }

    // Counts only the x component, so a cell whose velocity is written one component at a time
    // still counts once. An index outside the grid goes to its own counter, as it has no place in
    // writes; the base class then handles the call as usual.
    void SetCellValue(int cell, int channel, const float* value) override
    {
        if (channel == GridChannel::kVelocityX) {
            if (cell < 0 || cell >= CellCount())
                outside.fetch_add(1);
            else
                writes[size_t(cell)].fetch_add(1);
        }
        CFluidCore::SetCellValue(cell, channel, value);
    }

    // Atomic, because the import may write from several threads at once. Atomics cannot be moved,
    // so an array takes the place of a vector that would have to grow.
    std::unique_ptr<std::atomic<int>[]> writes;
    std::atomic<int> outside{0};
};

// By source cell, every grid cell is written once; multiples that differ by
// axis (an adaptive base run's frame) too, and nothing outside the grid.
TEST(ChannelImport, BySourceWritesEveryGridCellOnce)
{
    // The second case has multiples 3, 2, 2 and the third 1, 2, 3. A method that used the x
    // multiple for all axes would leave gaps or write outside.
    const struct {
        IntPoint source, grid;
    } cases[] = {{{10, 8, 6}, {20, 16, 12}}, {{50, 60, 60}, {150, 120, 120}}, {{6, 6, 6}, {6, 12, 18}}};
    for (const auto& test : cases) {
        CountingSolver core(test.grid);
        Source source(test.source);
        source.SetTurbulenceInputs(1.0f, 1.0f, 1.0f);
        source.Set(GridChannel::kWavelet, [](int, int, int) { return 0.0f; });  // no noise: only the writes count
        Turbulent(core, true);
        source.SendTo(core, int(kVelocity));
        EXPECT_EQ(core.outside.load(), 0);
        // Counts the bad cells, so a failure gives one line per case and not one per cell. Cells
        // written twice are as wrong as cells left out.
        int wrong = 0;
        for (int c = 0; c < int(core.CellCount()); ++c)
            wrong += core.writes[size_t(c)].load() != 1 ? 1 : 0;
        EXPECT_EQ(wrong, 0) << test.grid.x << " x " << test.grid.y << " x " << test.grid.z;
    }
}

// With nothing imported but the noise, twice the strength gives exactly
// twice every velocity: each octave's amplitude doubles, in float exactly.
TEST(ChannelImport, TurbulenceIsLinearInItsStrength)
{
    const struct {
        const char* name;
        IntPoint source, grid;
        bool bySource;
    } cases[] = {
        {"resample", {8, 8, 8}, {20, 20, 20}, false},
        {"exact", {8, 8, 8}, {32, 32, 32}, false},
        {"by source", {8, 8, 8}, {16, 16, 16}, true},
    };
    for (const auto& test : cases) {
        Source source(test.source);
        // Without imported velocity the noise is all there is; a base velocity would not double
        // with the strength.
        source.SetTurbulenceInputs(0.0f, 0.0f, 0.0f);
        CFluidCore once(nullptr), twice(nullptr);
        LayGrid(once, test.grid);
        LayGrid(twice, test.grid);
        Turbulent(once, test.bySource, 1.5f);
        Turbulent(twice, test.bySource, 3.0f);
        source.SendTo(once, int(kVelocity));
        source.SendTo(twice, int(kVelocity));
        int moving = 0;
        for (int c = 0; c < int(once.CellCount()); ++c) {
            const CELL& a = once.cells[c];
            const CELL& b = twice.cells[c];
            // Doubling a float only raises its exponent, so exact equality can be asked for here.
            ASSERT_EQ(b.vx, 2.0f * a.vx) << test.name << " cell " << c;
            ASSERT_EQ(b.vy, 2.0f * a.vy) << test.name << " cell " << c;
            ASSERT_EQ(b.vz, 2.0f * a.vz) << test.name << " cell " << c;
            moving += a.vx != 0.0f || a.vy != 0.0f || a.vz != 0.0f ? 1 : 0;
        }
        // A grid at rest would pass the checks above, since 0 = 2 x 0. So more than nine tenths of
        // the cells must move, over 7200 of the 8000 cells in the first case.
        EXPECT_GT(moving, int(once.CellCount()) * 9 / 10) << test.name;
    }
}

// Imports into a new solver with a pool of the given size and returns the result as bytes.
// Temperature and velocity are in the cell records; smoke has its own array and is appended, or
// differences in it would be missed.
std::vector<uint8_t> ImportedOn(int threads, const IntPoint& grid, const Source& source, bool bySource)
{
    FillChannelsMT pool(threads);
    CFluidCore core(nullptr);
    LayGrid(core, grid, Bit(GridChannel::kSmoke));
    Turbulent(core, bySource);
    pool.Import(core, int(kVelocity | Bit(GridChannel::kSmoke) | Bit(GridChannel::kTemperature)), source.pointers,
                source.size);
    std::vector<uint8_t> bytes = CellBytes(core);
    const uint8_t* smoke = reinterpret_cast<const uint8_t*>(core.channels[CFluidCore::kStateSet][GridChannel::kSmoke]);
    bytes.insert(bytes.end(), smoke, smoke + sizeof(float) * size_t(core.CellCount()));
    return bytes;
}

TEST(ChannelImport, TheSameBitsForAnyThreadCount)
{
    const struct {
        const char* name;
        IntPoint source, grid;
        bool bySource;
    } cases[] = {
        {"resample", {9, 8, 7}, {22, 20, 17}, false},
        {"exact", {9, 8, 7}, {18, 16, 14}, false},
        {"by source", {9, 8, 7}, {18, 16, 14}, true},
    };
    // None of the source sizes 9, 8 and 7 divides evenly among 3 threads and among 8 alike, so the
    // threads get unequal shares of the work.
    for (const auto& test : cases) {
        Source source(test.source);
        source.SetTurbulenceInputs(0.5f, 1.0f, -0.25f);
        source.Set(GridChannel::kSmoke, [](int x, int y, int z) { return Pattern(x + 31 * y + 977 * z); });
        source.Set(GridChannel::kTemperature, [](int x, int y, int z) { return 300.0f + Pattern(x * y + z, 3); });
        // Distorted texture coordinates: some cells fail the texture test.
        source.Set(GridChannel::kRed, [&](int x, int y, int z) {
            return float(x) / float(test.source.x) + 0.03f * Pattern(x + 7 * y + 41 * z, 9);
        });
        // The run on one thread is the reference. Equal bytes mean that no cell depends on how the
        // work was divided or on which thread came first.
        const std::vector<uint8_t> one = ImportedOn(1, test.grid, source, test.bySource);
        EXPECT_EQ(ImportedOn(8, test.grid, source, test.bySource), one) << test.name;
        EXPECT_EQ(ImportedOn(3, test.grid, source, test.bySource), one) << test.name;
    }
}

// A radix-2 transform of n complex values spaced stride apart, in place.
void Fft(std::complex<double>* v, int n, int64_t stride)
{
    // Puts the values in bit-reversed order. j counts up with its bits mirrored: for n = 8 it runs
    // 4, 2, 6 while i runs 1, 2, 3. Swapping only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(v[i * stride], v[j * stride]);
    }
    // Joins neighbouring transforms of half the length into one of full length, until a single one
    // of length n is left.
    for (int length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / length);
        for (int start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (int k = 0; k < length / 2; ++k, w *= step) {
                std::complex<double>& a = v[(start + k) * stride];
                std::complex<double>& b = v[(start + k + length / 2) * stride];
                const std::complex<double> t = b * w;
                // b has to be set before a changes, as both results need the old a.
                b = a - t;
                a += t;
            }
        }
    }
}

// The defining property of wavelet noise: the tile is band-limited. Below
// half the Nyquist frequency (|k| < n / 4 cycles per tile) white noise
// holds 6.5 % of the energy; the tile less than 1 %.
TEST(ChannelImport, TheNoiseTileIsBandLimited)
{
    const int n = NoiseTile::kSize;
    const size_t count = size_t(n) * n * n;
    std::vector<float> tile(count);
    ASSERT_TRUE(NoiseTile::Build(tile.data(), n));
    // A second build must give the same bits, otherwise two runs with the same input would differ
    // in their noise.
    std::vector<float> again(count);
    ASSERT_TRUE(NoiseTile::Build(again.data(), n));
    EXPECT_EQ(std::memcmp(tile.data(), again.data(), count * sizeof(float)), 0);

    std::vector<std::complex<double>> spectrum(tile.begin(), tile.end());
    // A transform in three dimensions is one transform along each axis in turn. Here the lines run
    // along x, where the values lie next to each other; the next two passes use strides n and n x
    // n for y and z.
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            Fft(&spectrum[size_t(a * n + b) * n], n, 1);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            Fft(&spectrum[size_t(a) * n * n + size_t(b)], n, n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            Fft(&spectrum[size_t(a) * n + size_t(b)], n, int64_t(n) * n);
    double low = 0.0, total = 0.0;
    // The upper half of the indices stands for negative frequencies: with n = 8, index 5 is -3.
    // Without this, slow waves at the end of the range would count as fast ones.
    auto frequency = [n](int i) { return i < n / 2 ? i : i - n; };
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // std::norm gives the squared magnitude, which is already the energy.
                const double energy = std::norm(spectrum[(size_t(z) * n + y) * n + x]);
                const int kx = frequency(x), ky = frequency(y), kz = frequency(z);
                total += energy;
                // The sphere of radius n / 4 holds 4/3 x pi x (1/4)^3 = 0.065 of the n^3
                // frequencies, which is the 6.5 % share of white noise.
                if (kx * kx + ky * ky + kz * kz < (n / 4) * (n / 4))
                    low += energy;
            }
    EXPECT_LT(low / total, 0.01);
    // The lower limit guards the measurement: a low sum that stayed near 0 by mistake would
    // otherwise pass. A tile of zeros fails both checks, as 0 / 0 is not a number.
    EXPECT_GT(low / total, 0.0005);
}

TEST(ChannelImport, TheTileIsBuiltOncePerSolver)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(12, 12, 12));
    Source source(IntPoint(6, 6, 6));
    // Even with no velocity to import the tile is built, since the coordinates and the band are
    // there.
    source.SetTurbulenceInputs(0.0f, 0.0f, 0.0f);
    Turbulent(core, false);
    source.SendTo(core, int(kVelocity));
    const float* tile = core.randomTable;
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(core.randomTableSize, NoiseTile::kSize);
    source.SendTo(core, int(kVelocity));
    // The same pointer after a second import shows that the tile was kept and not built again.
    EXPECT_EQ(core.randomTable, tile);
}

TEST(ChannelImport, BadSourcesImportNothing)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(4, 4, 4));
    const std::vector<uint8_t> before = CellBytes(core);
    Source source(IntPoint(2, 2, 2));
    source.SetTurbulenceInputs(1.0f, 1.0f, 1.0f);
    // One side of 0 makes the source empty although the other two are valid.
    const int empty[3] = {2, 0, 2};
    core.FillChannels(int(kVelocity), source.pointers, empty);
    // The product of these sides is 2^60 cells, far past the range of a 32-bit int, so a cell
    // count kept in one would wrap around. The arrays hold only 8 values, so the sizes must be
    // refused before any read.
    const int huge[3] = {1 << 20, 1 << 20, 1 << 20};
    core.FillChannels(int(kVelocity), source.pointers, huge);
    core.FillChannels(int(kVelocity), nullptr, empty);
    core.FillChannels(int(kVelocity), source.pointers, nullptr);
    // One comparison covers all four calls, since none of them may change a byte.
    EXPECT_EQ(CellBytes(core), before);
}

}  // namespace
