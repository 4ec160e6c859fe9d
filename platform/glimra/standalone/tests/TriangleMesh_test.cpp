/*
 * Feeds a triangle mesh plugin scene parameters built in memory and checks the static mesh it
 * offers in return. Each plugin comes from a descriptor, takes its parameters first, is then asked
 * for its mesh through the static mesh interface, and goes back to the same descriptor. One test
 * covers triangles given inline, the other an OBJ file and input that gives fewer triangles or no
 * mesh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/standalone/TriangleMeshPlugin.h"

namespace {

using namespace GlimraUtils;

ParamValue Number(double v, ValueKind kind)
{
    ParamValue value;
    value.kind = kind;
    value.numbers[0] = v;
    return value;
}

// Puts all the values into one key, as a flat list: three numbers make a vertex, and three indices
// make a face.
std::unique_ptr<SceneParameter> List(const char* name, std::vector<double> values, ValueKind kind)
{
    ParamKey key;
    for (double v : values)
        key.values.push_back(Number(v, kind));
    return std::make_unique<SceneParameter>(name, std::vector<ParamKey>{key});
}

// Gives null both when the plugin lacks the interface and when it has no mesh to offer.
StaticMesh* MeshOf(PluginBase& plugin)
{
    auto* source = static_cast<StaticMeshSourceInterface*>(plugin.getInterface(kStaticMeshSource));
    return source ? source->getMesh(0.0) : nullptr;
}

TEST(TriangleMeshPlugin, OffersInlineTrianglesAsAStaticMesh)
{
    TriangleMeshDesc descriptor;
    EXPECT_TRUE(descriptor.supportsInterface(InterfaceIds::kStaticGeomSource));
    ASSERT_NE(descriptor.table().find("vertices"), nullptr);
    TriangleMeshPlugin* plugin = descriptor.createPlugin();
    // Twelve numbers make 4 vertices and six indices make 2 faces. The checks on faces()[5] and
    // vertices()[3].z read the last entry of each list, so a list cut short would show.
    auto vertices = List("vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, ValueKind::kReal);
    auto faces = List("faces", {0, 1, 2, 0, 1, 3}, ValueKind::kInteger);
    auto unknown = List("colour", {1}, ValueKind::kReal);
    EXPECT_EQ(plugin->pluginInterface().setParameter(vertices.get()), 1);
    EXPECT_EQ(plugin->pluginInterface().setParameter(faces.get()), 1);
    EXPECT_EQ(plugin->pluginInterface().setParameter(unknown.get()), 0);
    StaticMesh* mesh = MeshOf(*plugin);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount(), 4);
    EXPECT_EQ(mesh->faceCount(), 2);
    EXPECT_EQ(mesh->faces()[5], 3);
    EXPECT_EQ(mesh->vertices()[3].z, 1.0f);
    EXPECT_NE(mesh->sourceGeometry(), nullptr);
    descriptor.deletePlugin(plugin);
}

TEST(TriangleMeshPlugin, ReadsAnObjFileAndRefusesBadTriangles)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("glimra_mesh_" + std::to_string(getpid()) + ".obj")).string();
    // One face with four corners, which must come out as two triangles.
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    struct Case {
        std::vector<std::unique_ptr<SceneParameter>> parameters;
        int faces;  // 0: no mesh
    };
    // Filled row by row because a Case holds unique_ptrs and cannot be copied from an initializer
    // list. emplace_back() zeroes faces, so rows that do not set it expect no mesh.
    std::vector<Case> cases;
    ParamValue file;
    file.kind = ValueKind::kString;
    file.text = path;
    cases.emplace_back();
    cases.back().parameters.push_back(std::make_unique<SceneParameter>("file", std::vector<ParamKey>{{0.0, {file}}}));
    cases.back().faces = 2;
    // The first case holds its own copy of the value, so changing the text here affects only the
    // next one.
    file.text = path + ".missing";
    cases.emplace_back();
    cases.back().parameters.push_back(std::make_unique<SceneParameter>("file", std::vector<ParamKey>{{0.0, {file}}}));
    cases.emplace_back();  // an index past the vertices
    cases.back().parameters.push_back(List("vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}, ValueKind::kReal));
    // Nine numbers make vertices 0 to 2, so index 3 is the first one out of range.
    cases.back().parameters.push_back(List("faces", {0, 1, 3}, ValueKind::kInteger));
    cases.emplace_back();  // one face past the vertices, one inside: the inside one stays
    cases.back().parameters.push_back(List("vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}, ValueKind::kReal));
    cases.back().parameters.push_back(List("faces", {0, 1, 7, 0, 1, 2}, ValueKind::kInteger));
    cases.back().faces = 1;
    cases.emplace_back();  // not whole vertices
    cases.back().parameters.push_back(List("vertices", {0, 0, 0, 1}, ValueKind::kReal));
    cases.back().parameters.push_back(List("faces", {0, 0, 0}, ValueKind::kInteger));
    cases.emplace_back();  // nothing given
    TriangleMeshDesc descriptor;
    for (Case& c : cases) {
        TriangleMeshPlugin* plugin = descriptor.createPlugin();
        for (auto& p : c.parameters)
            plugin->pluginInterface().setParameter(p.get());
        StaticMesh* mesh = MeshOf(*plugin);
        EXPECT_EQ(mesh ? mesh->faceCount() : 0, c.faces) << &c - cases.data();
        EXPECT_EQ(MeshOf(*plugin), mesh);  // built once
        descriptor.deletePlugin(plugin);
    }
    std::filesystem::remove(path);
}

}  // namespace
