#pragma once

#include <vector>

#include "foundation/Color.h"
#include "platform/glimra/sdk/GeometryGenerator.h"
#include "platform/glimra/sdk/LightInterface.h"
#include "platform/glimra/sdk/PinholeCamera.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/PluginDescriptors.h"
#include "platform/glimra/sdk/RenderInstance.h"
#include "platform/glimra/sdk/StaticGeometry.h"
#include "platform/glimra/sdk/TraceTransform.h"

namespace GlimraUtils {

// What a render shows. Nothing here is owned: the scene's maker keeps the
// objects alive for the render.
struct Scene {
    PinholeCamera camera;
    std::vector<LightInterface*> lights;
    // Geometry that joins every frame as it is.
    std::vector<GenericPrimitive*> primitives;
    // Scene nodes: a geometry source (kStaticGeomSource) asked for an
    // instance at every frame, placed by its transform, shaded with its
    // material.
    struct Node {
        PluginBase* geometry = nullptr;
        TraceTransform transform = TraceTransform::Identity();
        NodeMaterial* material = nullptr;
    };
    std::vector<Node> nodes;
    // Objects that follow the render's events.
    std::vector<RenderInstance*> instances;
    // Stand-alone plug-ins, driven through their plug-in part.
    std::vector<PluginBase*> plugins;
    // The plug-in classes of which the plug-in host makes more on request.
    std::vector<PluginDesc*> descriptors;
    Color background{0, 0, 0};
    // Light reaching every diffuse surface from no particular light.
    Color ambient{0, 0, 0};
};

}  // namespace GlimraUtils
