// The mesher against the published marching cubes of Debian's image library
// (python3-skimage), run live on the same field when it is installed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "render/mesher/Mesher.h"
#include "render/mesher/tests/MeshFixtures.h"

using namespace meshtest;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The transpose reverses the axes, so the index that runs fastest in the dump becomes the first
// one. The volume sums signed tetrahedra from the origin, and abs drops a sign that depends only
// on the triangle winding. The four values must be printed in the order the fscanf below reads
// them.
constexpr const char* kScript = R"(
import sys
import numpy as np
from skimage import measure
n = 48
field = np.fromfile(sys.argv[1], dtype=np.float32).reshape(n, n, n).transpose(2, 1, 0)
verts, faces, _, _ = measure.marching_cubes(field, level=0.0, method="lorensen")
a, b, c = verts[faces[:, 0]], verts[faces[:, 1]], verts[faces[:, 2]]
area = 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1).sum()
volume = abs(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0)
print(len(verts), len(faces), repr(area), repr(volume))
)";

bool HasOutsideLibrary()
{
    // A missing interpreter and a failed import both end in a nonzero status, so either one skips
    // the test instead of failing it.
    const std::string probe = std::string(kPython) + " -c 'import skimage' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// The process id keeps test processes that run side by side off each other's files.
std::string TempPath(const char* name)
{
    return (testing::TempDir().empty() ? std::string("/tmp/") : testing::TempDir()) + name + "_" +
           std::to_string(getpid());
}

}  // namespace

TEST(OutsideMarchingCubes, SphereMatchesTheImageLibrary)
{
    if (!HasOutsideLibrary())
        GTEST_SKIP() << "python3-skimage is not installed";
    const std::vector<float> field = SphereField();
    const std::string fieldPath = TempPath("mesher_sphere.f32"), scriptPath = TempPath("mesher_sphere.py");
    // The stream is a temporary that dies at the end of the statement, so the data is flushed and
    // the file closed before the script opens it.
    std::ofstream(fieldPath, std::ios::binary).write(reinterpret_cast<const char*>(field.data()),
                                                     std::streamsize(field.size() * sizeof(float)));
    std::ofstream(scriptPath) << kScript;
    const std::string command = std::string(kPython) + " " + scriptPath + " " + fieldPath;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int vertices = 0, triangles = 0;
    double area = 0.0, volume = 0.0;
    const int read = std::fscanf(pipe, "%d %d %lf %lf", &vertices, &triangles, &area, &volume);
    pclose(pipe);
    // Both files go before the check on the parsed values, so unreadable output leaves nothing
    // behind.
    std::remove(fieldPath.c_str());
    std::remove(scriptPath.c_str());
    ASSERT_EQ(read, 4);

    Mesher m;
    const IntPoint size(48, 48, 48);
    m.BuildMesh(field.data(), &size, 0.0f, nullptr, 1, 0, 0);
    EXPECT_EQ(m.vertices.Count(), vertices);
    EXPECT_EQ(m.triangles.Count(), triangles);
    // Ratios make the tolerance relative: 1e-4 of the area, whatever its size.
    EXPECT_NEAR(Area(m) / area, 1.0, 1e-4);
    EXPECT_NEAR(SignedVolume(m) / volume, 1.0, 1e-4);
}
