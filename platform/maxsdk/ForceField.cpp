#include "platform/maxsdk/sdk/ForceField.h"

#include "platform/maxsdk/sdk/INode.h"

namespace {

constexpr float kTicksSquared = float(TIME_TICKSPERSEC) * float(TIME_TICKSPERSEC);

// The node's z axis at t, of unit length; +z for a degenerate axis.
Point3 AxisZ(INode* node, TimeValue t)
{
    Point3 z = node ? node->GetNodeTM(t).GetRow(2) : Point3(0, 0, 1);
    return z.Length() > 0 ? Normalize(z) : Point3(0, 0, 1);
}

class PlanarField : public ForceField {
public:
    PlanarField(INode* node, float strength, float drag, float sign)
        : node_(node), strength_(strength), drag_(drag), sign_(sign)
    {
    }
    Point3 Force(TimeValue t, const Point3&, const Point3& vel, int) override
    {
        // Per second squared to per tick squared; the drag acts on the
        // velocity per second.
        Point3 f = AxisZ(node_, t) * (sign_ * strength_) - vel * (drag_ * float(TIME_TICKSPERSEC));
        return f * (1.0f / kTicksSquared);
    }

private:
    INode* node_;
    float strength_, drag_, sign_;
};

}  // namespace

ForceField* GravityObject::GetForceField(INode* node) { return new PlanarField(node, strength, 0.0f, -1.0f); }

ForceField* WindObject::GetForceField(INode* node) { return new PlanarField(node, strength, drag, 1.0f); }
