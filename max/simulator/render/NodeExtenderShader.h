#pragma once

#include <vector>

#include "foundation/iBuffer.h"
#include "max/simulator/Simulator.h"
#include "platform/glimra/sdk/GlimraRenderInstance.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/UvwShadeData.h"
#include "render/base/ShadeInterfaces.h"
#include "render/bridge/GlimraBridge.h"

class Texmap;

// The simulator's render-side volume: the bridge the renderer shades, with
// the texture maps, progress and motion answered from the simulator; its
// render instance, which forwards the renderer's events to the bridge; and
// the shade data the bridge's hits carry.
class CSimulator::NodeExtender::Shader : public CGlimraBridge::Bridge {
public:
    static constexpr int kMapSlots = 8;

    // The simulator node's render instance.
    class RenderPart : public GlimraUtils::GlimraRenderInstance {
    public:
        explicit RenderPart(Shader& shader) : shader_(shader) {}
        // Each event reaches the renderer's own handler first, then the bridge.
        void renderBegin(int32_t t, GlimraUtils::GlimraCore* core) override;
        void frameBegin(int32_t t, GlimraUtils::GlimraCore* core) override;
        void registerGeometry(GlimraUtils::GlimraCore* core) override;
        void frameEnd(GlimraUtils::GlimraCore* core) override;
        void renderEnd(GlimraUtils::GlimraCore* core) override;
        // The grid box's mesh never changes.
        Validity getMeshValidity(int32_t) override { return {TIME_NegInfinity, TIME_PosInfinity}; }
        GlimraUtils::Vector getFaceNormal(int) override { return GlimraUtils::Vector(0, 0, 1); }
        GlimraUtils::Vector getFaceVertexNormal(int, int) override { return GlimraUtils::Vector(0, 0, 1); }

    private:
        Shader& shader_;
    };

    // The shade data of the bridge's hits: texture coordinates are grid
    // coordinates, and the render id is the render instance's.
    class ShadeDataPart : public GlimraUtils::GlimraShadeData {
    public:
        explicit ShadeDataPart(Shader& shader) : shader_(shader) {}
        PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;
        // The shading point in cells at the ray's time, moved against the
        // normal by the bias.
        GlimraUtils::Vector UVW(const GlimraUtils::GlimraContext& context) const;

    private:
        class DefaultPart final : public GlimraUtils::DefaultGlimraShadeData {
        public:
            explicit DefaultPart(ShadeDataPart& owner) : owner_(owner) {}
            PluginBase* getPlugin() override { return &owner_; }
            int32_t getShadeValueA() override { return owner_.shader_.renderPart.renderID; }
            int32_t queryShadingObject(void*) override { return 0; }

        private:
            ShadeDataPart& owner_;
        };
        class UvwPart final : public GlimraUtils::UvwShadeData {
        public:
            explicit UvwPart(ShadeDataPart& owner) : owner_(owner) {}
            PluginBase* getPlugin() override { return &owner_; }
            GlimraUtils::Vector getUVWcoords(const GlimraUtils::GlimraContext& context, int) override
            {
                return owner_.UVW(context);
            }
            int32_t getUVWderivs(const GlimraUtils::GlimraContext&, int, GlimraUtils::Vector derivs[2]) override
            {
                derivs[0] = derivs[1] = GlimraUtils::Vector(0, 0, 0);
                return 0;
            }
            GlimraUtils::Vector getUVWnormal(const GlimraUtils::GlimraContext&, int) override
            {
                return GlimraUtils::Vector(0, 0, 1);
            }

        private:
            ShadeDataPart& owner_;
        };

        Shader& shader_;
        DefaultPart defaultPart_{*this};
        UvwPart uvwPart_{*this};
    };

    explicit Shader(NodeExtender& owner) : owner_(owner) { shadeData = &shadeDataPart; }

    void SetProgressText(const char* caption) override;
    void EndProgress() override;
    // The shared progress window, begun afresh; null when there is none.
    GlimraUtils::ProgressCallback* BeginProgress() override;
    // Transparent black for a channel without a map; the renderer's threads
    // call these at once.
    GlimraUtils::AColor SampleTexture(int map, const GlimraUtils::Vector& uvw,
                                      const GlimraUtils::Vector& p) const override;
    bool HasMap(int map) const override;
    // Zero while the shown frame has no velocity.
    GlimraUtils::Vector GetCellMotion(const GlimraUtils::Vector& p) const override;
    // The simulator with which non-zero, else its node.
    void* GetOwner(int which) override;

    Texmap* maps[kMapSlots] = {};
    // Where maps look points up: position and object position.
    Matrix3 positionTM, objectPositionTM;
    TimeValue renderTime = 0;
    float motionFactor = 1.0f;
    // Grid to world, grid to object, world to grid, object to grid.
    Matrix3 gridToWorld, gridToObject, worldToGrid, objectToGrid;
    // The fire's lights placed for the last render (world space); the
    // viewport marks each one.
    std::vector<VolumeShader::ALight> additionalLights;
    // The frame's placement pass fills it.
    iBuffer<VolumeShader::ALight> lightBuffer{100};
    // The light nodes the render made for the fire; deleted at its end.
    std::vector<INode*> lightNodes;
    // The Glimra renderer's render of the frame; null under another.
    GlimraUtils::GlimraRenderer* sequence = nullptr;
    RenderPart renderPart{*this};
    ShadeDataPart shadeDataPart{*this};

private:
    NodeExtender& owner_;
};
