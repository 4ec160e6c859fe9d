#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Color.h"
#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/sdk/InstanceCallbacks.h"
#include "platform/glimra/sdk/MappedSurface.h"
#include "platform/glimra/sdk/Shadeable.h"
#include "platform/glimra/sdk/TraceTransform.h"

namespace GlimraUtils {

// Triangles in world space, shaded as the renderer's diffuse surface: a
// tree of boxes over the triangles for the ray tests, smooth where vertex
// normals are given (else the face normal), and a normal that faces away
// from the ray turned round, so either winding shades alike. Its hits name
// an object that offers the surface mapping: the triangles' own space,
// before the node placed them.
class TriangleSurface final : public BuiltinSurface {
public:
    // faces: three indexes into vertices per triangle, all checked by the
    // caller; normals empty or one per vertex; placement: where the node put
    // the triangles' own space.
    TriangleSurface(std::vector<Vector> vertices, std::vector<Vector> normals, std::vector<int32_t> faces,
                    const Color& albedo, const TraceTransform& placement = TraceTransform::Identity());

    bool Hit(const DVector& origin, const Vector& dir, double tmin, double tmax, double& t) const override;
    Vector NormalAt(const DVector&) const override { return Vector(0, 0, 1); }
    void getBox(float box[6]) override;
    void fillHitRecord(const RSRay& ray, IntersectionData& record) override;
    void fillBunchHits(const RayBunch& rays, RayBunchHits& hits, const uint8_t* lanes, int32_t count) override;
    PluginBase* getShadeInstance() override { return &hitObject; }
    // Hits shaded by the material instead of as the diffuse surface; null
    // (the start) for the diffuse surface. Not owned.
    void ShadeWith(ShadingObject* material) { materialShade.material = material; }

    int32_t FaceCount() const { return int32_t(faces.size() / 3); }

private:
    // The object the hits name. Read only once built, so every render
    // thread may ask it at once.
    class HitObject final : public PluginBase {
    public:
        explicit HitObject(const TraceTransform& placement);
        PluginInterface* getInterface(InterfaceId id) override;

    private:
        class Mapping final : public MappedSurfaceInterface {
        public:
            explicit Mapping(HitObject& owner) : owner(owner) {}
            PluginBase* getPlugin() override { return &owner; }
            Transform getLocalUVWTransform(const GlimraContext& context) override;

        private:
            HitObject& owner;
        };

        Mapping mapping{*this};
        Matrix worldToObject;
        DVector origin;  // the placement's offset
    };

    // Hands a hit to the material.
    class MaterialShade final : public Shadeable {
    public:
        void shade(GlimraContext& context) override { material->shade(context); }
        ShadingObject* material = nullptr;
    };

    struct Node {
        float box[6];
        int32_t first;  // leaf: first triangle in order; inner: the right child
        int32_t count;  // leaf: triangle count; inner: 0
    };
    struct Found {
        double t;
        int32_t face;
        double u, v;
    };

    int32_t Build(int32_t first, int32_t count);
    bool Nearest(const DVector& origin, const Vector& dir, double tmin, double tmax, Found& found) const;
    bool HitFace(int32_t face, const DVector& origin, const Vector& dir, double tmin, double tmax, Found& found) const;
    // The shading normal at the found hit, turned to face the ray.
    Vector ShadingNormal(const Found& found, const Vector& dir, Vector& geometric) const;
    // The normal of the found hit on the side its vertex normals (else its
    // winding) call the front; the face normal goes to geometric.
    Vector FrontNormal(const Found& found, Vector& geometric) const;

    std::vector<Vector> vertices;
    std::vector<Vector> normals;
    std::vector<int32_t> faces;
    std::vector<int32_t> order;  // triangles in leaf order
    MaterialShade materialShade;
    std::vector<Node> nodes;
    HitObject hitObject;
};

}  // namespace GlimraUtils
