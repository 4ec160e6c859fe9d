// Writes the seed files of vdb_import_fuzz into the folder given, through
// OpenVDB itself: each grid name and type the importer reads, a grid it
// leaves out, two voxels far apart, a scaled transform, float and double
// grids and a half-float file.
#include <openvdb/openvdb.h>

#include <cstdio>
#include <string>

namespace {

template <class GridT>
typename GridT::Ptr Grid(const std::string& name, typename GridT::ValueType value, int spread)
{
    typename GridT::Ptr grid = GridT::create();
    grid->setName(name);
    auto accessor = grid->getAccessor();
    for (int i = 0; i < 3; ++i)
        accessor.setValue(openvdb::Coord(i * spread, i, -i), value);
    return grid;
}

void Write(const std::string& path, const openvdb::GridPtrVec& grids, bool halfFloat = false)
{
    if (halfFloat)
        for (const openvdb::GridBase::Ptr& grid : grids)
            grid->setSaveFloatAsHalf(true);
    openvdb::io::File(path).write(grids);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vdb_fuzz_seeds FOLDER\n");
        return 1;
    }
    openvdb::initialize();
    const std::string folder = argv[1];
    Write(folder + "/density.vdb", {Grid<openvdb::FloatGrid>("density", 0.5f, 1)});
    Write(folder + "/fire.vdb", {Grid<openvdb::FloatGrid>("density", 0.5f, 2), Grid<openvdb::FloatGrid>("temperature", 900.0f, 2),
                                 Grid<openvdb::FloatGrid>("fuel", 0.2f, 2), Grid<openvdb::Vec3SGrid>("vel", openvdb::Vec3s(1, 2, 3), 2)});
    Write(folder + "/double.vdb", {Grid<openvdb::DoubleGrid>("pressure", 1.0, 1), Grid<openvdb::Vec3DGrid>("Cd", openvdb::Vec3d(1, 0, 0), 1)});
    Write(folder + "/far.vdb", {Grid<openvdb::FloatGrid>("density", 1.0f, 60)});
    Write(folder + "/other.vdb", {Grid<openvdb::Int32Grid>("density", 3, 1), Grid<openvdb::FloatGrid>("ignored", 1.0f, 1)});
    openvdb::FloatGrid::Ptr scaled = Grid<openvdb::FloatGrid>("density", 0.25f, 1);
    scaled->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
    Write(folder + "/scaled.vdb", {scaled, Grid<openvdb::Vec3SGrid>("velocity", openvdb::Vec3s(0, 0, 1), 1)});
    Write(folder + "/half.vdb", {Grid<openvdb::FloatGrid>("density", 0.75f, 1)}, true);
    return 0;
}
