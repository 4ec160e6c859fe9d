#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/standalone/ObjReader.h"
#include "platform/glimra/standalone/TriangleMeshPlugin.h"

namespace {

using namespace GlimraUtils;

TEST(ObjReader, ReadsVerticesAndFansOfFaces)
{
    ObjMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadObj("# a quad and a triangle\no quad\nv 0 0 0\nv 1 0 0\r\nv 1 1 0\nv 0 1 0\nvn 0 0 1\n"
                        "vt 0 0\nf 1/1/1 2/1/1 3//1 4\nf -1 -2 -3\ns off\n",
                        mesh, error))
        << error;
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[2].y, 1.0f);
    EXPECT_EQ(mesh.faces, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 3, 2, 1}));
}

TEST(ObjReader, MalformedTextNamesTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"v 0 0\n", "line 1: a vertex has three coordinates"},
        {"v 0 0 x\n", "line 1: bad coordinate \"x\""},
        {"v 0 0 1e39\n", "line 1: bad coordinate \"1e39\""},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n", "line 4: a face has at least three corners"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "line 4: face index 4 names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4: face index 0 names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", "line 4: face index -4 names no vertex"},
        {"v 0 0 0\nf 1 a 1\n", "line 2: bad face index \"a\""},
        {"v 0 0 0\n", "no faces"},
        {"", "no faces"},
    };
    for (const Case& c : cases) {
        ObjMesh mesh;
        std::string error;
        EXPECT_FALSE(ReadObj(c.text, mesh, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

ParamValue Number(double v, ValueKind kind)
{
    ParamValue value;
    value.kind = kind;
    value.numbers[0] = v;
    return value;
}

std::unique_ptr<SceneParameter> List(const char* name, std::vector<double> values, ValueKind kind)
{
    ParamKey key;
    for (double v : values)
        key.values.push_back(Number(v, kind));
    return std::make_unique<SceneParameter>(name, std::vector<ParamKey>{key});
}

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
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    struct Case {
        std::vector<std::unique_ptr<SceneParameter>> parameters;
        int faces;  // 0: no mesh
    };
    std::vector<Case> cases;
    ParamValue file;
    file.kind = ValueKind::kString;
    file.text = path;
    cases.emplace_back();
    cases.back().parameters.push_back(std::make_unique<SceneParameter>("file", std::vector<ParamKey>{{0.0, {file}}}));
    cases.back().faces = 2;
    file.text = path + ".missing";
    cases.emplace_back();
    cases.back().parameters.push_back(std::make_unique<SceneParameter>("file", std::vector<ParamKey>{{0.0, {file}}}));
    cases.emplace_back();  // an index past the vertices
    cases.back().parameters.push_back(List("vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}, ValueKind::kReal));
    cases.back().parameters.push_back(List("faces", {0, 1, 3}, ValueKind::kInteger));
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
