#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/IntPoint.h"
#include "foundation/Log.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderInstance.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"
#include "render/bridge/GlimraBridge.h"

namespace bridgetest {

using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::RSRay;
using GlimraUtils::Vector;

// A volume whose march steps a fixed distance s and gives every step the
// same colour and opacity. It counts the fresh starts it was asked for.
class SteppingBridge : public CGlimraBridge::Bridge {
public:
    int MarchShade(CGlimraBridge::RayData& rd, VolumeShader::Illuminator*, float, int first) override
    {
        if (first)
            ++firstSteps;
        ++steps;
        GlimraUtils::RSRay& ray = rd.ray;
        ray.tMin += double(step * rd.invDirLength);
        if (ray.tMin >= ray.tMax) {
            ray.tMin = ray.tMax;
            rd.flags |= CGlimraBridge::RayData::kEndReached;
        }
        rd.opacity = opacity;
        rd.color = color;
        return 1;
    }

    float step = 0.5f;
    Color opacity{0, 0, 0};
    Color color{0, 0, 0};
    int firstSteps = 0;
    int steps = 0;
};

// A liquid ball: above the surface level 1500 inside, 100 per cell of depth.
inline std::vector<float> BallField(const IntPoint& n, const Vector& centre, float radius)
{
    std::vector<float> data(size_t(n.x) * n.y * n.z);
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                const Vector d = Vector(float(x), float(y), float(z)) - centre;
                data[x + size_t(n.x) * (y + size_t(n.y) * z)] = 1500.0f + 100.0f * (radius - d.Length());
            }
    return data;
}

// A grid of n cells, identity transforms, volume ready.
inline void MakeReady(VolumeShader& shader, const IntPoint& n, uint32_t extraFlags = 0)
{
    shader.flags = extraFlags;
    GlimraUtils::Transform identity(1);
    shader.SetTransforms(identity, nullptr);
    shader.InitVolume(n);
}

// A render core with its thread data: what a render gives the bridge.
struct Render {
    explicit Render(int threads = 1)
    {
        core.BeginRender(threads);
    }
    GlimraContext Context(int thread = 0, uint32_t stamp = 1)
    {
        GlimraContext c;
        c.init(core.getThreadData(thread), &core);
        c.cacheStamp = stamp;
        c.rayTypeBits = GlimraUtils::RayType::kCamera;
        return c;
    }

    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    GlimraUtils::RenderChannels channels;
    GlimraUtils::GlimraCore core{scene, settings, channels};
};

inline RSRay Ray(const DVector& from, const Vector& dir, GlimraContext* context, double tMin = 0.0,
                 double tMax = 1e18)
{
    RSRay r;
    r.Init(from, dir, tMin, tMax);
    r.context = context;
    return r;
}

// Lines logged while it lives.
class LogCapture {
public:
    LogCapture() : path(std::string(::testing::TempDir()) + "bridge_log_" + std::to_string(++serial) + ".txt")
    {
        std::remove(path.c_str());
        SetLogFilePath(path);
    }
    ~LogCapture()
    {
        SetLogFilePath("");
        std::remove(path.c_str());
    }
    std::string Text() const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static inline int serial = 0;
    std::string path;
};

// The render instance of a bridge: it hands the renderer's events on.
class BridgeInstance final : public GlimraUtils::RenderInstance {
public:
    explicit BridgeInstance(CGlimraBridge::Bridge& bridge) : bridge(bridge) {}
    void onRenderEvent(GlimraUtils::RenderEvent event, GlimraUtils::GlimraCore& core) override
    {
        bridge.renderCore = &core;
        bridge.OnRenderEvent(int32_t(event), &core);
    }

private:
    CGlimraBridge::Bridge& bridge;
};

}  // namespace bridgetest
