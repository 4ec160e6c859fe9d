#include "platform/openvdbio/OpenVDBFrameReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/cache/FrameImportData.h"
#include "foundation/cache/GridChannel.h"

namespace openvdbio {
namespace {

using openvdb::Coord;
using openvdb::CoordBBox;
using openvdb::GridBase;
using openvdb::Mat3d;
using openvdb::Mat4d;
using openvdb::Vec3d;
using openvdb::math::Transform;

enum class Role { kScalar, kVelocity, kColor };

struct GridName {
    const char* name;
    Role role;
    int channel;  // the first of three for a vector
};

// In order of preference; the first present gives the frame its cells.
constexpr GridName kGridNames[] = {
    {"density", Role::kScalar, GridChannel::kSmoke},
    {"temperature", Role::kScalar, GridChannel::kTemperature},
    {"fuel", Role::kScalar, GridChannel::kFuel},
    {"pressure", Role::kScalar, GridChannel::kPressure},
    {"vel", Role::kVelocity, GridChannel::kVelocityX},
    {"velocity", Role::kVelocity, GridChannel::kVelocityX},
    {"v", Role::kVelocity, GridChannel::kVelocityX},
    {"Cd", Role::kColor, GridChannel::kRed},
    {"color", Role::kColor, GridChannel::kRed},
};

using ScalarGrids = openvdb::TypeList<openvdb::FloatGrid, openvdb::DoubleGrid>;
using VectorGrids = openvdb::TypeList<openvdb::Vec3SGrid, openvdb::Vec3DGrid>;

// A channel array as the frame's own: the cells, then four zero floats.
using ChannelArray = std::unique_ptr<float[]>;

ChannelArray NewChannel(int64_t cells)
{
    ChannelArray values(new float[size_t(cells) + 4]);
    std::fill(values.get() + cells, values.get() + cells + 4, 0.0f);
    return values;
}

struct SourceGrid {
    GridBase::ConstPtr grid;
    const GridName* name;
};

// The cells of the frame: a box of voxels of the reference grid.
struct Cells {
    const Transform& reference;
    CoordBBox box;
    int64_t extent[3] = {0, 0, 0};
    int64_t count = 0;
};

// Every grid is read before any is used; null when the file cannot be
// opened. The stream throws on every short read, so no field of a cut file
// is used unread.
openvdb::GridPtrVecPtr ReadGrids(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return nullptr;
    file.exceptions(std::ios::failbit | std::ios::badbit);
    openvdb::io::Stream stream(file, false);
    return stream.getGrids();
}

bool OfReadableType(const GridBase& grid, Role role)
{
    auto any = [](const auto&) {};
    return role == Role::kScalar ? grid.apply<ScalarGrids>(any) : grid.apply<VectorGrids>(any);
}

// The first grid of each channel, in the order of preference; grids of
// other value types are left out.
std::vector<SourceGrid> PickGrids(const openvdb::GridPtrVec& grids)
{
    std::vector<SourceGrid> picked;
    uint32_t taken = 0;
    for (const GridName& name : kGridNames) {
        if ((taken & GridChannel::Bit(name.channel)) != 0)
            continue;
        for (const openvdb::GridBase::Ptr& grid : grids)
            if (grid != nullptr && grid->getName() == name.name && OfReadableType(*grid, name.role)) {
                picked.push_back({grid, &name});
                taken |= GridChannel::Bit(name.channel);
                break;
            }
    }
    return picked;
}

// The active voxels of a grid as a box of reference voxels.
CoordBBox ReferenceBox(const GridBase& grid, const Transform& reference)
{
    CoordBBox own = grid.evalActiveVoxelBoundingBox();
    if (own.empty() || grid.transform() == reference)
        return own;
    return reference.worldToIndexNodeCentered(grid.transform().indexToWorld(own));
}

size_t ArrayCount(const std::vector<SourceGrid>& grids)
{
    size_t arrays = 0;
    for (const SourceGrid& source : grids)
        arrays += source.name->role == Role::kScalar ? 1 : 3;
    return arrays;
}

// The memory a new frame may still take: what the kernel can hand out
// (MemAvailable) and, under an address-space limit, what is left of it.
double AvailableBytes()
{
    double available = 0.0;
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    double kilobytes = 0.0;
    while (meminfo >> name >> kilobytes) {
        if (name == "MemAvailable:")
            available = kilobytes * 1024.0;
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    if (available <= 0.0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
        available = pages > 0 && pageBytes > 0 ? double(pages) * double(pageBytes) : 0.0;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::ifstream status("/proc/self/status");
        double used = 0.0;
        while (status >> name >> kilobytes) {
            if (name == "VmSize:")
                used = kilobytes * 1024.0;
            status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        available = std::min(available, std::max(double(limit.rlim_cur) - used, 0.0));
    }
    return available;
}

// A frame larger than the memory left could only fail late, after
// swapping; a damaged voxel coordinate, or two voxels far apart, ask for
// such frames, as a few bytes of a .ylk record can.
bool FitsInMemory(int64_t cells, size_t arrays, std::string& why)
{
    const double needed = double(cells + 4) * sizeof(float) * double(arrays);
    const double available = AvailableBytes();
    if (available <= 0.0 || needed <= available)
        return true;
    why = "the frame of " + std::to_string(cells) + " cells needs " + std::to_string(int64_t(needed / 1048576.0)) +
          " MB, " + std::to_string(int64_t(available / 1048576.0)) + " MB are available";
    return false;
}

bool FindCells(const std::vector<SourceGrid>& grids, Cells& cells, std::string& why)
{
    for (const SourceGrid& source : grids)
        cells.box.expand(ReferenceBox(*source.grid, cells.reference));
    if (cells.box.empty()) {
        cells.box = CoordBBox(Coord(0), Coord(-1));  // no cells, the origin at 0
        return true;
    }
    int64_t count = 1;
    for (int axis = 0; axis < 3; ++axis) {
        int64_t extent = int64_t(cells.box.max()[axis]) - cells.box.min()[axis] + 1;
        count *= extent;
        if (extent > INT32_MAX || count > INT32_MAX) {
            why = "the grids span more cells than a frame holds";
            return false;
        }
        cells.extent[axis] = extent;
    }
    cells.count = count;
    return FitsInMemory(count, ArrayCount(grids), why);
}

// Calls store(cell, fetch(ijk)) for every reference voxel ijk of the box, in
// the frame's cell order (x fastest).
template <typename Fetch, typename Store>
void VisitCells(const CoordBBox& box, Fetch&& fetch, Store&& store)
{
    int64_t cell = 0;
    for (int z = box.min().z(); z <= box.max().z(); ++z)
        for (int y = box.min().y(); y <= box.max().y(); ++y)
            for (int x = box.min().x(); x <= box.max().x(); ++x)
                store(cell++, fetch(Coord(x, y, z)));
}

template <typename Sampler, typename GridT, typename Store>
void SampleCells(const GridT& grid, const Cells& cells, Store&& store)
{
    auto accessor = grid.getConstAccessor();
    openvdb::tools::GridSampler<decltype(accessor), Sampler> sampler(accessor, grid.transform());
    VisitCells(
        cells.box, [&](const Coord& ijk) { return sampler.wsSample(cells.reference.indexToWorld(ijk)); }, store);
}

// Every cell's value: the voxel's own where the grid shares the reference
// voxels, else the grid sampled at the cell's place in the world, the
// face-centred vectors of a staggered grid by their own sampler.
template <typename GridT, typename Store>
void ForEachCell(const GridT& grid, const Cells& cells, Store&& store)
{
    if constexpr (openvdb::VecTraits<typename GridT::ValueType>::IsVec) {
        if (grid.getGridClass() == openvdb::GRID_STAGGERED)
            return SampleCells<openvdb::tools::StaggeredBoxSampler>(grid, cells, store);
    }
    if (grid.transform() == cells.reference) {
        auto accessor = grid.getConstAccessor();
        return VisitCells(cells.box, [&](const Coord& ijk) { return accessor.getValue(ijk); }, store);
    }
    SampleCells<openvdb::tools::BoxSampler>(grid, cells, store);
}

Mat3d LinearPart(const Transform& transform)
{
    return transform.baseMap()->getAffineMap()->getMat4().getMat3();
}

// The matrix that takes a vector value of the grid to reference cells per
// unit: world vectors through the inverse of the reference voxels, vectors
// in the grid's own voxels through its voxels first.
Mat3d VectorToCells(const GridBase& grid, const Transform& reference)
{
    Mat3d toCells = LinearPart(reference).inverse();
    return grid.isInWorldSpace() ? toCells : LinearPart(grid.transform()) * toCells;
}

struct Channels {
    int first;
    std::vector<ChannelArray> arrays;
};

void ReadScalar(const GridBase& grid, const Cells& cells, Channels& out)
{
    out.arrays.push_back(NewChannel(cells.count));
    float* values = out.arrays[0].get();
    grid.apply<ScalarGrids>([&](const auto& typed) {
        ForEachCell(typed, cells, [values](int64_t cell, auto value) { values[cell] = float(value); });
    });
}

void ReadVector(const GridBase& grid, Role role, const Cells& cells, Channels& out)
{
    Mat3d toCells = role == Role::kVelocity ? VectorToCells(grid, cells.reference) : Mat3d::identity();
    for (int k = 0; k < 3; ++k)
        out.arrays.push_back(NewChannel(cells.count));
    float* values[3] = {out.arrays[0].get(), out.arrays[1].get(), out.arrays[2].get()};
    grid.apply<VectorGrids>([&](const auto& typed) {
        ForEachCell(typed, cells, [&](int64_t cell, const auto& value) {
            Vec3d v = Vec3d(value[0], value[1], value[2]) * toCells;  // a row vector, as OpenVDB maps points
            for (int k = 0; k < 3; ++k)
                values[k][cell] = float(v[k]);
        });
    });
}

Channels ReadChannels(const SourceGrid& source, const Cells& cells)
{
    Channels channels{source.name->channel, {}};
    if (source.name->role == Role::kScalar)
        ReadScalar(*source.grid, cells, channels);
    else
        ReadVector(*source.grid, source.name->role, cells, channels);
    return channels;
}

// World to cells after a half turn about x (see the header), from the
// reference voxels' affine map: OpenVDB maps row vectors, index times
// matrix, so the rows of the inverse are the images of the world axes.
bool HandOverTransform(const Transform& reference, const Coord& origin, GlimraUtils::Transform& out)
{
    Mat4d toIndex = reference.baseMap()->getAffineMap()->getMat4().inverse();
    const double turn[3] = {1.0, -1.0, -1.0};
    float entries[4][3];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) {
            double value = row < 3 ? turn[row] * toIndex(row, col) : toIndex(3, col) - origin[col];
            if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
                return false;
            entries[row][col] = float(value);
        }
    for (int axis = 0; axis < 3; ++axis)
        out.matrix.axis[axis] = GlimraUtils::Vector(entries[axis][0], entries[axis][1], entries[axis][2]);
    out.offset = GlimraUtils::Vector(entries[3][0], entries[3][1], entries[3][2]);
    return true;
}

}  // namespace

bool ReadFrame(const char* path, FrameImportData& data, std::string& why)
{
    openvdb::GridPtrVecPtr grids = ReadGrids(path);
    if (grids == nullptr) {
        why = "cannot open the file";
        return false;
    }
    std::vector<SourceGrid> sources = PickGrids(*grids);
    if (sources.empty()) {
        why = "no grid of a name and type the plug-in has a channel for";
        return false;
    }
    const Transform& reference = sources.front().grid->transform();
    if (!reference.isLinear()) {
        why = "the grid \"" + sources.front().grid->getName() + "\" has no affine transform";
        return false;
    }
    Cells cells{reference, CoordBBox()};
    if (!FindCells(sources, cells, why))
        return false;
    GlimraUtils::Transform transform;
    if (!HandOverTransform(reference, cells.box.min(), transform)) {
        why = "the transform cannot be inverted";
        return false;
    }

    std::vector<Channels> read;
    for (const SourceGrid& source : sources)
        read.push_back(ReadChannels(source, cells));
    for (Channels& channels : read)
        for (size_t k = 0; k < channels.arrays.size(); ++k)
            if (data.channels.Insert(channels.first + int(k), channels.arrays[k].get()))
                channels.arrays[k].release();
            else
                throw std::bad_alloc();
    data.nx = int32_t(cells.extent[0]);
    data.ny = int32_t(cells.extent[1]);
    data.nz = int32_t(cells.extent[2]);
    data.transform = transform;
    return true;
}

}  // namespace openvdbio
