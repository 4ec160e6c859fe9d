#pragma once

#include <cstdint>

#include "foundation/Vector.h"

class INode;
class Mesh;

namespace GlimraUtils {

class GlimraCore;
class GlimraRenderObject;

// What the renderer's host build keeps per scene node it renders: how the
// node takes part in global illumination, caustics and secondary rays, and
// the instance's render events and mesh answers, which an object's own
// instance may extend. The renderer sends the events on its control
// thread: render begin; per frame: frame begin, geometry registration,
// frame end; then render end.
struct GlimraRenderInstance {
    enum Flag : uint8_t {
        kGenerateGI = 1 << 0,
        kReceiveGI = 1 << 1,
        kCastsNoShadows = 1 << 2,
        kGenerateCaustics = 1 << 3,
        kReceiveCaustics = 1 << 4,
        kInvisibleToCamera = 1 << 5,
        kInvisibleToReflections = 1 << 6,
        kInvisibleToRefractions = 1 << 7,
    };
    // Ticks, both ends included.
    struct Validity {
        int32_t start, end;
    };

    GlimraRenderInstance() = default;
    GlimraRenderInstance(const GlimraRenderInstance&) = default;
    GlimraRenderInstance& operator=(const GlimraRenderInstance&) = default;
    virtual ~GlimraRenderInstance() = default;

    // The renderer's set-up of an instance it was handed for a node.
    void init(GlimraRenderObject* object, INode* instanceNode, GlimraCore* core, int id)
    {
        renderObject = object;
        node = instanceNode;
        renderCore = core;
        renderID = id;
    }

    virtual void renderBegin(int32_t t, GlimraCore* core)
    {
        time = t;
        renderCore = core;
    }
    virtual void frameBegin(int32_t t, GlimraCore* core)
    {
        time = t;
        renderCore = core;
    }
    // Where an instance adds its geometry to the frame's ray caster.
    virtual void registerGeometry(GlimraCore*) {}
    virtual void frameEnd(GlimraCore*) {}
    virtual void renderEnd(GlimraCore*) { renderCore = nullptr; }

    // The times for which the instance's mesh stays as it is at t.
    virtual Validity getMeshValidity(int32_t t) { return {t, t}; }
    // Zero where the instance knows no normal.
    virtual Vector getFaceNormal(int) { return Vector(0, 0, 0); }
    virtual Vector getFaceVertexNormal(int, int) { return Vector(0, 0, 0); }

    uint8_t flags = 0;
    float giMultiplier = 1.0f;
    float giGenerateMultiplier = 1.0f;
    float causticsMultiplier = 1.0f;
    GlimraRenderObject* renderObject = nullptr;
    INode* node = nullptr;
    GlimraCore* renderCore = nullptr;
    int renderID = -1;
    // The object's mesh, which the object owns.
    Mesh* mesh = nullptr;
    int32_t time = 0;
};

}  // namespace GlimraUtils
