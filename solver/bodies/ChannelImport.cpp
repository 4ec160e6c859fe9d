// Channel import: whole arrays, one per GridChannel, written into the grid.
// Arrays of the grid's own size are copied; arrays of a coarser frame (a
// resimulation at a higher resolution) are resampled trilinearly on the job
// pool and, when asked, get wavelet turbulence: curl noise from the noise
// tile, carried by the coarse run's texture coordinates and scaled by its
// energy band, in octaves down to the new cell size.
#include "solver/bodies/ChannelImport.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/AlignedAlloc.h"
#include "foundation/FloatMath.h"
#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/bodies/NoiseTile.h"

namespace {

// The amplitude of each octave against the one before: 2^(-5/6), the
// Kolmogorov falloff of the energy spectrum.
constexpr float kOctaveFalloff = 0.561231f;
// The inverse divides by the determinant, so a nearly flat texture mapping would blow the noise
// derivatives up.
constexpr float kLeastTextureDeterminant = 1e-4f;
// A copied temperature never reaches absolute zero.
constexpr float kLeastCopiedTemperature = 0.001f;
// The colour channels carry the coarse run's texture coordinates, one per axis, in the order x, y,
// z.
constexpr int kTextureChannels[3] = {GridChannel::kRed, GridChannel::kGreen, GridChannel::kBlue};
constexpr int kTurbulenceInputs[4] = {GridChannel::kRed, GridChannel::kGreen, GridChannel::kBlue,
                                      GridChannel::kWavelet};

bool Bit(int mask, int channel)
{
    return (uint32_t(mask) & GridChannel::Bit(channel)) != 0;
}

}  // namespace

// The corners of a trilinear sample in the source.
struct FillChannelsMT::Sample {
    // At the far edge low and high name the same cell, so the fraction has no effect there.
    int low[3];
    int high[3];
    float fraction[3];
};

namespace {

using Sample = FillChannelsMT::Sample;

// clampPosition: limit the position itself to the source (by-source
// kernel); otherwise only the base cell is limited.
Sample SampleAt(const float position[3], const IntPoint& source, bool clampPosition)
{
    Sample s;
    for (int axis = 0; axis < 3; ++axis) {
        const int last = source[axis] - 1;
        float p = position[axis];
        if (clampPosition)
            p = std::clamp(p, 0.0f, float(last));
        // Position 2.5 gives base 2 and fraction 0.5. In a source of 4 cells, position 3.5 gives
        // low = high = 3, so the blend returns cell 3 whatever the fraction.
        const int base = std::clamp(int(p), 0, last);
        s.low[axis] = base;
        s.high[axis] = std::min(base + 1, last);
        s.fraction[axis] = p - float(base);
    }
    return s;
}

// Blends along x, then y, then z. The corner indices are not checked, so they must come from
// SampleAt with the same source size.
float Trilinear(const float* a, const Sample& s, const IntPoint& source)
{
    const int64_t sx = source.x;
    const int64_t sxy = sx * source.y;
    auto at = [&](int x, int y, int z) { return a[x + sx * y + sxy * z]; };
    const float fx = s.fraction[0], fy = s.fraction[1], fz = s.fraction[2];
    auto row = [&](int y, int z) { return at(s.low[0], y, z) * (1.0f - fx) + at(s.high[0], y, z) * fx; };
    const float front = row(s.low[1], s.low[2]) * (1.0f - fy) + row(s.high[1], s.low[2]) * fy;
    const float back = row(s.low[1], s.high[2]) * (1.0f - fy) + row(s.high[1], s.high[2]) * fy;
    return front * (1.0f - fz) + back * fz;
}

}  // namespace

// The texture coordinates' Jacobian at a source cell and, when it is
// regular, its inverse: how noise derivatives in texture space become
// derivatives along the grid axes.
struct FillChannelsMT::TextureFrame {
    bool evaluated = false;
    bool regular = false;
    float inverse[3][3] = {};

    void Evaluate(float* const* arrays, const IntPoint& source, const int at[3])
    {
        // Set before the regularity test, so an irregular cell is not evaluated again; it keeps
        // regular = false and its inverse is not to be used.
        evaluated = true;
        const int cell = at[0] + source.x * (at[1] + source.y * at[2]);
        float a[3][3];
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < 3; ++k)
                a[m][k] = CFluidCore::Derivative(k, at, cell, arrays[kTextureChannels[m]], source);
        float cofactor[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Taking the next two indices cyclically gives each cofactor its sign, with no
                // separate alternation of plus and minus.
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                cofactor[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
            }
        const float determinant = a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] + a[0][2] * cofactor[0][2];
        regular = std::fabs(determinant) > kLeastTextureDeterminant && CFluidCore::JacobianIsRegular(a, determinant);
        if (!regular)
            return;
        // The indices are swapped on purpose: the inverse is the transposed cofactor matrix over
        // the determinant.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                inverse[i][j] = cofactor[j][i] / determinant;
    }
};

namespace {

// The tile is built once per core and kept in randomTable for later imports. On failure the
// pointer stays null, so the next import tries again.
bool EnsureNoiseTile(CFluidCore& core)
{
    if (core.randomTable != nullptr)
        return true;
    const int n = NoiseTile::kSize;
    float* tile = static_cast<float*>(AlignedAlloc(sizeof(float) * size_t(n) * n * n));
    if (tile == nullptr || !NoiseTile::Build(tile, n)) {
        AlignedFree(tile);
        return false;
    }
    core.randomTable = tile;
    core.randomTableSize = n;
    return true;
}

// Runs on the calling thread, without sampling or turbulence. Each given array must hold one value
// per grid cell.
void CopySameSize(CFluidCore& core, int mask, float* const* arrays)
{
    const int cells = int(core.CellCount());
    const bool liquid = core.params.liquidMode != 0;
    for (int c = 0; c < CFluidCore::kChannelSlots; ++c) {
        const float* values = arrays[c];
        if (!Bit(mask, c) || values == nullptr)
            continue;
        float* array = core.channels[CFluidCore::kStateSet][c];
        for (int i = 0; i < cells; ++i) {
            CFluidCore::CELL& cell = core.cells[i];
            switch (c) {
            // Gas values arrive in kelvin and become multiples of ambient, with 0 K raised to
            // 0.001; liquid values are copied as they are.
            case GridChannel::kTemperature:
                cell.T = liquid ? values[i]
                                : std::max(values[i] * (1.0f / kAmbientKelvin), kLeastCopiedTemperature);
                break;
            case GridChannel::kVelocityX:
                cell.vx = values[i];
                break;
            case GridChannel::kVelocityY:
                cell.vy = values[i];
                break;
            case GridChannel::kVelocityZ:
                cell.vz = values[i];
                break;
            case GridChannel::kVolume:
                cell.volume = values[i];
                break;
            case GridChannel::kPressure:
                cell.pressure = values[i];
                break;
            default:
                if (array != nullptr)
                    array[i] = values[i];
                break;
            }
        }
    }
}

// Why a source cannot be imported; null when it can.
const char* SourceProblem(const CFluidCore& core, float* const* arrays, const IntPoint& source)
{
    if (arrays == nullptr)
        return "no arrays";
    if (core.cells == nullptr || core.CellCount() == 0)
        return "the solver has no grid";
    if (source.x < 1 || source.y < 1 || source.z < 1)
        return "an empty source";
    // Jobs and cell indices are ints. A source of 2048 x 2048 x 512 has 2147483648 cells, one more
    // than INT_MAX, and is refused.
    if (int64_t(source.x) * source.y * source.z > INT_MAX)
        return "a source too large";
    return nullptr;
}

}  // namespace

// Checks the source, copies directly when the sizes match, and otherwise settles the ratios,
// turbulence and kernel before the workers start, since they read these fields without locking.
void FillChannelsMT::Import(CFluidCore& target, int mask, float* const* given, const IntPoint& size)
{
    if (const char* problem = SourceProblem(target, given, size)) {
        LogPrintf("FillChannels: %s; nothing imported\n", problem);
        return;
    }
    const IntPoint grid = target.gridSize;
    if (grid.x == size.x && grid.y == size.y && grid.z == size.z) {
        CopySameSize(target, mask, given);
        return;
    }
    bool exact = true;
    for (int axis = 0; axis < 3; ++axis) {
        // Source cells per grid cell: 32 onto 128 gives 0.25. The remainder test accepts only
        // whole refinements, so a source finer than the grid on some axis is never exact.
        ratio[axis] = float(size[axis]) / float(grid[axis]);
        exact = exact && grid[axis] % size[axis] == 0;
    }
    // Whole multiples that differ by axis do not tile a source cell into a
    // cube of grid cells.
    const bool oneMultiple = exact && grid.x / size.x == grid.y / size.y && grid.x / size.x == grid.z / size.z;
    // The inputs are looked up among the given arrays, not in the mask: the mask decides what is
    // written, so a texture coordinate can feed the noise without being imported.
    bool inputs = true;
    for (int c : kTurbulenceInputs)
        inputs = inputs && given[c] != nullptr;
    if (!inputs)
        target.outputFlags.Clear(OutputFlag::kWaveletTurbulence);
    // Each octave halves the size of the noise features, so the count is the base-2 logarithm of
    // the refinement: a ratio of 0.25 gives 2. Only the x ratio counts, and a source as fine as
    // the grid or finer still gets 1.
    octaves = std::max(1, RoundToInt(LogFloat(1.0f / ratio[0]) / LogFloat(2.0f)));
    // The tile must exist before the pool starts, because the workers only read it.
    if (target.outputFlags.Test(OutputFlag::kWaveletTurbulence) && !EnsureNoiseTile(target)) {
        LogPrintf("FillChannels: no memory for the noise tile; imported without turbulence\n");
        target.outputFlags.Clear(OutputFlag::kWaveletTurbulence);
    }
    turbulence = target.outputFlags.Test(OutputFlag::kWaveletTurbulence);
    const bool bySource = turbulence && target.outputFlags.Test(OutputFlag::kWaveletBySourceCell);
    // A 32-cube source on a 128-cube grid may go by source cell, with one multiple of 4. On a 64 x
    // 128 x 128 grid the multiples are 2, 4 and 4, so it goes by grid cell instead.
    kernel = !exact ? Kernel::kResample : bySource && oneMultiple ? Kernel::kBySourceCell : Kernel::kExactCells;
    core = &target;
    channelMask = mask;
    arrays = given;
    source = size;
    Start(threads);
    const int64_t range = kernel == Kernel::kBySourceCell ? int64_t(size.x) * size.y * size.z : target.CellCount();
    Split(int(range));
    Run(0, nullptr);
    // The pool outlives the import, while the core and the arrays belong to the caller, so neither
    // pointer is kept.
    core = nullptr;
    arrays = nullptr;
}

// Different indices write different grid cells, or separate cubes of them, so jobs need no lock on
// the cells.
void FillChannelsMT::Run(Job& job)
{
    for (int i = job.first; i < job.first + job.count; ++i)
        ImportCell(i);
}

void FillChannelsMT::ImportCell(int index)
{
    const IntPoint grid = core->gridSize;
    if (kernel != Kernel::kBySourceCell) {
        // Undoes x + nx * (y + ny * z): on a 128-cube grid, index 16513 is cell (1, 1, 1).
        const int x = index % grid.x;
        const int y = (index / grid.x) % grid.y;
        const int z = index / (grid.x * grid.y);
        const float position[3] = {float(x) * ratio[0], float(y) * ratio[1], float(z) * ratio[2]};
        const Sample s = SampleAt(position, source, false);
        if (kernel == Kernel::kResample) {
            // The resampling kernel scales all three velocity components by the x ratio; the exact
            // kernel below uses each axis's own.
            const float scale = 1.0f / ratio[0];
            const float velocityScale[3] = {scale, scale, scale};
            ImportGridCell(index, s, nullptr, velocityScale);
            return;
        }
        const float velocityScale[3] = {1.0f / ratio[0], 1.0f / ratio[1], 1.0f / ratio[2]};
        // Left unevaluated here: AddTurbulence fills it in only if the cell's amplitude passes the
        // cutoff.
        TextureFrame frame;
        ImportGridCell(index, s, &frame, velocityScale);
        return;
    }
    const int at[3] = {index % source.x, (index / source.x) % source.y, index / (source.x * source.y)};
    // One multiple serves all axes, since Import picks this kernel only when the three agree.
    const int m = grid.x / source.x;
    TextureFrame frame;
    // Evaluated once for the whole cube; with a multiple of 4, one Jacobian serves 64 grid cells.
    if (turbulence)
        frame.Evaluate(arrays, source, at);
    const float scale = 1.0f / ratio[0];
    const float velocityScale[3] = {scale, scale, scale};
    for (int c = 0; c < m; ++c)
        for (int b = 0; b < m; ++b)
            for (int a = 0; a < m; ++a) {
                // With m = 4, source cell 3 covers grid cells 12 to 15 along an axis.
                const int x = at[0] * m + a, y = at[1] * m + b, z = at[2] * m + c;
                const float position[3] = {float(x) * ratio[0], float(y) * ratio[1], float(z) * ratio[2]};
                const Sample s = SampleAt(position, source, true);
                ImportGridCell(x + grid.x * (y + grid.y * z), s, &frame, velocityScale);
            }
}

void FillChannelsMT::ImportGridCell(int cell, const Sample& s, TextureFrame* frame, const float velocityScale[3])
{
    // Ascending channel order matters: vx and vy must be stored before vz is reached, because the
    // turbulence is added to the stored vx and vy. In the other order, SetCellValue would
    // overwrite it.
    for (int c = 0; c < CFluidCore::kChannelSlots; ++c) {
        if (!Bit(channelMask, c) || arrays[c] == nullptr)
            continue;
        float value = Trilinear(arrays[c], s, source);
        if (c >= GridChannel::kVelocityX && c <= GridChannel::kVelocityZ)
            value *= velocityScale[c - GridChannel::kVelocityX];
        // The noise rides on the vz channel, so an import whose mask or arrays lack vz gets none.
        if (c == GridChannel::kVelocityZ && turbulence)
            AddTurbulence(cell, s, frame, value);
        core->SetCellValue(cell, c, &value);
    }
}

void FillChannelsMT::AddTurbulence(int cell, const Sample& s, TextureFrame* frame, float& vz)
{
    float p[3];
    // Texture coordinates are scaled to source cells, so a coordinate of 0.5 across 32 cells lands
    // at 16 in the tile, and the first octave has one noise cell per source cell.
    for (int axis = 0; axis < 3; ++axis)
        p[axis] = float(source[axis]) * Trilinear(arrays[kTextureChannels[axis]], s, source);
    float amplitude = core->params.waveletStrength * kOctaveFalloff * Trilinear(arrays[GridChannel::kWavelet], s, source);
    // Tested before the Jacobian and the gradients, so weak cells skip the costly part.
    if (core->params.waveletCutoff > amplitude)
        return;
    if (frame != nullptr) {
        // Only the exact kernel gets here with an unevaluated frame; it takes the Jacobian at the
        // sample's low corner.
        if (!frame->evaluated)
            frame->Evaluate(arrays, source, s.low);
        if (!frame->regular)
            return;
    }
    const float* tile = core->randomTable;
    const int n = core->randomTableSize;
    // One tile supplies all three components of the noise potential; the half-tile shifts keep
    // them from being the same field, whose curl would be far less varied.
    const float offset = float(n / 2);
    CFluidCore::CELL& target = core->cells[cell];
    for (int octave = 0; octave < octaves; ++octave) {
        // d[i][k]: the derivative along grid axis k of the noise at point i,
        // P shifted by half the tile along axis i.
        float d[3][3];
        for (int i = 0; i < 3; ++i) {
            float point[3] = {p[0], p[1], p[2]};
            point[i] += offset;
            float gradient[3];
            NoiseTile::Gradient(tile, n, point, gradient);
            for (int k = 0; k < 3; ++k) {
                // Without a frame, the tile's gradient is used as if texture and grid axes agreed.
                if (frame == nullptr) {
                    d[i][k] = gradient[k];
                    continue;
                }
                const float* row = frame->inverse[k];
                d[i][k] = std::clamp(row[0] * gradient[0] + row[1] * gradient[1] + row[2] * gradient[2], -1.0f, 1.0f);
            }
        }
        // The curl of the three noise fields: vx takes the y derivative of field 2 minus the z
        // derivative of field 1, and the others follow cyclically. This adds swirl rather than
        // sources or sinks.
        target.vx += (d[2][1] - d[1][2]) * amplitude;
        target.vy += (d[0][2] - d[2][0]) * amplitude;
        vz += (d[1][0] - d[0][1]) * amplitude;
        // The next octave reads the tile at twice the frequency with about 0.56 of the strength,
        // so a third octave has about 0.31 of the first.
        amplitude *= kOctaveFalloff;
        for (float& coordinate : p)
            coordinate *= 2.0f;
    }
}

void CFluidCore::FillChannels(int channelMask, float* const* arrays, const int* sourceSize)
{
    // One import at a time: the cache frame calls it on the user-interface
    // thread while the simulation threads wait.
    static FillChannelsMT pool;
    // Tested here because the three sizes are read before Import can make its own checks.
    if (sourceSize == nullptr) {
        LogPrintf("FillChannels: no source size; nothing imported\n");
        return;
    }
    pool.Import(*this, channelMask, arrays, IntPoint(sourceSize[0], sourceSize[1], sourceSize[2]));
}
