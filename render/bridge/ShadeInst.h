/*
 * Declares one shade instance that serves several renderer interfaces at once. The renderer asks
 * getInterface for an id and receives one of three small part objects, whose overrides forward to
 * the public methods of the owning ShadeInst. All parts therefore share a single set of transforms
 * and one bridge. SetTransform has to succeed before the object and world answers reflect the
 * object's placement.
 */
#pragma once

#include "foundation/Transform.h"
#include "render/base/ShadeInterfaces.h"

namespace CGlimraBridge {

// A forward declaration is enough here, since the class holds only a reference to the bridge.
class Bridge;

// The bridge's shade instance: the object-space answers about a hit
// (object point, vector transforms, the medium's velocity, the undisplaced
// surface point) for materials, maps and motion blur. Its transforms change
// only while no render thread reads them.
class ShadeInst : public GlimraUtils::GlimraShadeInstance {
public:
    // Keeps a reference to the bridge without owning it, so the bridge must outlive this instance.
    explicit ShadeInst(Bridge& bridge);

    // The parts returned are members of this instance: they live exactly as long as it does, and a
    // caller must not delete them.
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    // Sets the object-to-world transform and its inverse; the second pair
    // follows. A singular transform is logged and refused (false), and the
    // transforms stay as they were.
    bool SetTransform(const GlimraUtils::Transform& objectToWorld);

    // The shared implementations start here; the overrides of the same names in the parts call
    // them.
    GlimraUtils::Vector GetHitPoint(const GlimraUtils::GlimraContext& c);
    GlimraUtils::Vector GetHitNormal(const GlimraUtils::GlimraContext& c);
    GlimraUtils::Vector GetShadingNormal(const GlimraUtils::GlimraContext& c);
    GlimraUtils::Vector GetSurfaceNormal(const GlimraUtils::GlimraContext& c);
    GlimraUtils::Vector GetObjectHitPoint(const GlimraUtils::GlimraContext& c);
    GlimraUtils::Vector WorldToObjectVector(const GlimraUtils::Vector& v) const;
    // Blends the two world-to-object transforms by the context's ray time, except at time zero,
    // where the first is used directly.
    GlimraUtils::Vector WorldToObjectPointAtTime(const GlimraUtils::GlimraContext& c, const GlimraUtils::Vector& p);
    GlimraUtils::Vector ObjectToWorldVector(const GlimraUtils::Vector& v) const;
    GlimraUtils::Vector ObjectToWorldPoint(const GlimraUtils::Vector& p) const;
    // Gives a world-space velocity when it is computed from the cell motion; in marchVelocity mode
    // the value stored by the march is handed on untransformed.
    GlimraUtils::Vector GetHitVelocity(const GlimraUtils::GlimraContext& c);
    // The only hit position given in double; GetHitPoint rounds the same value to float.
    GlimraUtils::DVector GetWorldHitPoint(const GlimraUtils::GlimraContext& c);
    // Returns the hit point itself when the displacement or the hit normal is negligible.
    GlimraUtils::Vector GetReferencePoint(const GlimraUtils::GlimraContext& c);

    // These return references to the members, so a later successful SetTransform changes what a
    // holder of the reference sees.
    const GlimraUtils::Transform& ObjectToWorld() const { return objectToWorld; }
    const GlimraUtils::Transform& WorldToObject() const { return worldToObject; }

private:
    // The parts are separate classes because their interfaces repeat some names with other
    // signatures: the vector transforms of ObjectPart take a context that the owner's methods do
    // without.
    class DefaultPart final : public GlimraUtils::DefaultGlimraShadeInstance {
    public:
        explicit DefaultPart(ShadeInst& s) : s(s) {}
        // Leads from the part back to its owner, so whichever interface a caller holds, it reaches
        // the same plugin.
        PluginBase* getPlugin() override { return &s; }
        GlimraUtils::Vector GetHitPoint(const GlimraUtils::GlimraContext& c) override { return s.GetHitPoint(c); }
        GlimraUtils::Vector GetHitNormal(const GlimraUtils::GlimraContext& c) override { return s.GetHitNormal(c); }
        GlimraUtils::Vector GetShadingNormal(const GlimraUtils::GlimraContext& c) override
        {
            return s.GetShadingNormal(c);
        }
        GlimraUtils::Vector GetSurfaceNormal(const GlimraUtils::GlimraContext& c) override
        {
            return s.GetSurfaceNormal(c);
        }

    private:
        ShadeInst& s;
    };
    class ObjectPart final : public GlimraUtils::ObjectShadeInstance {
    public:
        explicit ObjectPart(ShadeInst& s) : s(s) {}
        PluginBase* getPlugin() override { return &s; }
        GlimraUtils::Vector GetObjectHitPoint(const GlimraUtils::GlimraContext& c) override
        {
            return s.GetObjectHitPoint(c);
        }
        // The context is dropped because vectors use the first transform at any ray time.
        GlimraUtils::Vector WorldToObjectVector(const GlimraUtils::GlimraContext&,
                                                const GlimraUtils::Vector& v) override
        {
            return s.WorldToObjectVector(v);
        }
        GlimraUtils::Vector WorldToObjectPointAtTime(const GlimraUtils::GlimraContext& c,
                                                     const GlimraUtils::Vector& p) override
        {
            return s.WorldToObjectPointAtTime(c, p);
        }
        GlimraUtils::Vector ObjectToWorldVector(const GlimraUtils::GlimraContext&,
                                                const GlimraUtils::Vector& v) override
        {
            return s.ObjectToWorldVector(v);
        }
        GlimraUtils::Vector ObjectToWorldPoint(const GlimraUtils::GlimraContext&, const GlimraUtils::Vector& p) override
        {
            return s.ObjectToWorldPoint(p);
        }
        GlimraUtils::Vector GetHitVelocity(const GlimraUtils::GlimraContext& c) override { return s.GetHitVelocity(c); }
        GlimraUtils::DVector GetWorldHitPoint(const GlimraUtils::GlimraContext& c) override
        {
            return s.GetWorldHitPoint(c);
        }

    private:
        ShadeInst& s;
    };
    class ReferencedPart final : public GlimraUtils::ReferencedSurface {
    public:
        explicit ReferencedPart(ShadeInst& s) : s(s) {}
        PluginBase* getPlugin() override { return &s; }
        GlimraUtils::Vector GetReferencePoint(const GlimraUtils::GlimraContext& c) override
        {
            return s.GetReferencePoint(c);
        }

    private:
        ShadeInst& s;
    };

    Bridge& bridge;
    // The parts are built while this object is still under construction, which works because their
    // constructors only store the reference. Each stays tied to this very object, so an instance
    // must not be copied or moved in memory.
    DefaultPart defaultPart{*this};
    ObjectPart objectPart{*this};
    ReferencedPart referencedPart{*this};
    GlimraUtils::Transform objectToWorld{1};
    GlimraUtils::Transform worldToObject{1};
    GlimraUtils::Transform objectToWorld2{1};
    // The far end of the time blend; SetTransform keeps it equal to worldToObject.
    GlimraUtils::Transform worldToObject2{1};
};

}  // namespace CGlimraBridge
