#pragma once

#include <cstdint>
#include <memory>

#include "platform/glimra/sdk/InstanceCallbacks.h"
#include "platform/glimra/sdk/TraceTransform.h"
#include "standalone/objectmodel/KindBases.h"
#include "standalone/objectmodel/UserAttributeTable.h"

namespace GlimraUtils {

// Particle data carried by an instance that stands for one particle.
class GeomParticleDataInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kGeomParticleData; }
    const char* getInterfaceName() const override { return "EXT_GEOM_PARTICLE_DATA"; }
    virtual void setParticleData(void* data, int32_t index) = 0;
    virtual void* getParticleData() = 0;
    virtual int32_t getParticleIndex() = 0;
};

// A 3x3 float matrix as three column vectors.
using NormalMatrix = Matrix;

// The render instance of one object: the renderer's ten values, the user
// attributes and, per frame, the transforms of the motion samples.
class BaseInstance : public GlimraStaticGeometry {
public:
    explicit BaseInstance(const InstanceArguments& arguments);
    ~BaseInstance() override;

    PluginInterface* getInterface(InterfaceId id) override;

    // Takes the n motion samples of the frame.
    void beginFrame(void*, const TraceTransform* transforms, void* const* pointers, int32_t n) override;
    void endFrame(void*, void*, void* value) override;
    void setShadingData(ShadingObject* shading, PluginInterface* bsdf, int32_t valueA, void* record, void* lights,
                        int32_t valueB) override;

    ShadingObject* shadingObject() const { return shading; }
    PluginInterface* bsdfSource() const { return bsdf; }
    PluginBase* sourcePlugin() const { return source; }
    void* lightList() const { return lights; }
    int32_t shadeValueA() const { return valueA; }
    int32_t shadeValueB() const { return valueB; }
    int32_t shadeFlag() const { return flag; }
    void* frameData() const { return perFrame; }
    const UserAttributeTable& userAttributes() const { return attributes; }
    const TraceTransform& baseTransform() const { return base; }
    const NormalMatrix& baseNormalMatrix() const { return baseNormal; }

    int32_t sampleCount() const { return samples; }
    const TraceTransform& sampleTransform(int i) const { return transforms[i]; }
    const TraceTransform& sampleInverse(int i) const { return inverses[i]; }
    const TraceTransform& sampleWorldTransform(int i) const { return worldTransforms[i]; }
    const NormalMatrix& sampleNormalMatrix(int i) const { return normalMatrices[i]; }
    void* samplePointer(int i) const { return pointers[i]; }

private:
    struct ParticlePart final : OwnedPart<GeomParticleDataInterface> {
        explicit ParticlePart(BaseInstance& i) : OwnedPart(i), instance(i) {}
        void setParticleData(void* data, int32_t index) override;
        void* getParticleData() override { return instance.particleData; }
        int32_t getParticleIndex() override { return instance.particleIndex; }
        BaseInstance& instance;
    };

    void ResizeSamples(int32_t n);

    ParticlePart particlePart{*this};
    ShadingObject* shading;
    int32_t valueA;
    int32_t flag;
    PluginBase* source;
    PluginInterface* bsdf;
    GeometryCallback* geometryCallback;
    void* perFrame = nullptr;
    void* lights;
    int32_t valueB;
    UserAttributeTable attributes;
    void* particleData = nullptr;
    int32_t particleIndex = -1;
    TraceTransform base;
    NormalMatrix baseNormal;
    int32_t samples = 0;
    std::unique_ptr<void*[]> pointers;
    std::unique_ptr<TraceTransform[]> transforms, inverses, worldTransforms;
    std::unique_ptr<NormalMatrix[]> normalMatrices;
};

// The cofactor matrix of m (v1 x v2, v2 x v0, v0 x v1): the determinant
// times the inverse transposed, which carries normals.
NormalMatrix CofactorMatrix(const Matrix& m);

}  // namespace GlimraUtils
