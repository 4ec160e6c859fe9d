#pragma once

#include <cstdint>

#include "platform/glimra/sdk/SceneModifierInterface.h"
#include "platform/glimra/sdk/StaticMeshInterface.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/library/KindralSimInterface.h"
#include "standalone/objectmodel/KindBases.h"
#include "standalone/objectmodel/ParameterBases.h"

namespace GlimraUtils {
class GlimraRenderer;
}

namespace Kindral {

// List parameters that view the mesh plug-in's arrays without owning them.
// While a reader holds the list (its counter is not 0) the count reads -1.
class MeshVectorListParam final : public GlimraUtils::DefListParamBase, public GlimraUtils::ListParameterView {
public:
    explicit MeshVectorListParam(const char* name) : DefListParamBase(name, 0) {}
    const char* getName() override { return DefListParamBase::getName(); }
    void View(const GlimraUtils::Vector* values, int32_t count)
    {
        data = values;
        elements = values ? count : 0;
    }
    int32_t elementCount() override { return userCount() != 0 ? -1 : elements; }
    const GlimraUtils::Vector* vectorData() override { return data; }
    void getColorAt(int32_t i, GlimraUtils::Vector& out) const { out = data[i]; }

private:
    const GlimraUtils::Vector* data = nullptr;
    int32_t elements = 0;
};

class MeshIntListParam final : public GlimraUtils::DefListParamBase, public GlimraUtils::ListParameterView {
public:
    explicit MeshIntListParam(const char* name) : DefListParamBase(name, 0) {}
    const char* getName() override { return DefListParamBase::getName(); }
    void View(const int32_t* values, int32_t count)
    {
        data = values;
        elements = values ? count : 0;
    }
    int32_t elementCount() override { return userCount() != 0 ? -1 : elements; }
    const int32_t* intData() override { return data; }
    int32_t intAt(int32_t i) const { return data[i]; }
    float floatAt(int32_t i) const { return float(data[i]); }
    int32_t boolAt(int32_t i) const { return data[i] != 0 ? 1 : 0; }

private:
    const int32_t* data = nullptr;
    int32_t elements = 0;
};

// "KindralisSimMesh": the simulator's liquid surface as the parameters of
// an ordinary static mesh plug-in ("static_mesh"), which then makes the
// instances. The mesh is built once for the instances alive together and
// freed with the last of them, so every frame meshes its own surface.
class KindralMeshPlugin final : public KindralPlugin<GlimraUtils::GlimraStaticGeomSource> {
public:
    explicit KindralMeshPlugin(KindralPluginDesc* descriptor);
    ~KindralMeshPlugin() override;

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    int32_t UseCount() const { return useCount; }
    const KindralMesh& Mesh() const { return mesh; }
    // Frees the arrays, zeroes the counts and points the lists at nothing.
    void FreeMesh();

protected:
    PluginBase* newInstance(const GlimraUtils::InstanceArguments& arguments) override;
    void deleteInstance(PluginBase* instance) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void frameEnd(GlimraUtils::GlimraRenderer*) override {}

private:
    struct ModifierPart final : GlimraUtils::GlimraSceneModifierInterface {
        explicit ModifierPart(KindralMeshPlugin& p) : plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        void modifierConnect(GlimraUtils::GlimraRenderer*) override { plugin.FreeMesh(); }
        KindralMeshPlugin& plugin;
    };

    // Meshes the simulator's frame into the lists and hands them to the
    // mesh plug-in; false when there is no mesh to give.
    bool BuildMesh(PluginBase* meshPlugin);
    void Report(const char* text) const;

    GlimraUtils::GlimraRenderer* renderer = nullptr;
    PluginBase* simulator = nullptr;
    PluginBase* meshPlugin = nullptr;
    KindralMesh mesh;
    MeshVectorListParam vertices{"vertices"};
    MeshVectorListParam normals{"normals"};
    MeshVectorListParam velocities{"velocities"};
    MeshIntListParam faces{"faces"};
    int32_t useCount = 0;
    ModifierPart modifierPart{*this};
};

}  // namespace Kindral
