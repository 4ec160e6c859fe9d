/*
 * Provides the omni light, both as a scene object and as the description used while rendering.
 * CreateLightObject makes the OmniLight, and its MakeRenderObject makes an OmniLightDesc that
 * refers back to it. For each shaded point Illuminate works out direction, decay and colour, then
 * dims the colour by running the frame's atmospherics through a ShadowQueryContext. Decay and
 * atmospheric shadow settings are read from the light itself at that moment, so the light must
 * outlive its description.
 */
#include <algorithm>
#include <new>

#include "platform/maxsdk/sdk/Atmospheric.h"
#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/RenderGlobalContext.h"
#include "platform/maxsdk/sdk/ShadeContext.h"

namespace {

constexpr Class_ID kOmniLightClassID(0x1011, 0);

// The host's omni light. Its settings hold at every time.
class OmniLight final : public GenLight {
public:
    // The generator is let go through ReplaceReference, the same way SetShadowGenerator puts it
    // in; generator_ itself is written only in SetReference.
    ~OmniLight() override { ReplaceReference(0, nullptr); }
    Class_ID ClassID() override { return kOmniLightClassID; }
    void GetClassName(std::wstring& name) override { name = L"Omni"; }
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override { return i == 0 ? generator_ : nullptr; }

    RefResult ReportLightState(TimeValue, Interval& valid, LightState* ls) override
    {
        valid = Interval(TIME_NegInfinity, TIME_PosInfinity);
        *ls = LightState();
        ls->type = OMNI_LGT;
        // Colour and intensity are reported apart; Illuminate multiplies them.
        ls->color = GlimraUtils::Color(rgb_.x, rgb_.y, rgb_.z);
        ls->intens = intensity_;
        ls->shadow = shadow_ != 0;
        ls->on = on_ != 0;
        ls->affectDiffuse = ls->affectSpecular = true;
        return REF_SUCCEED;
    }
    ObjLightDesc* MakeRenderObject(INode* node) override;

    void SetShadow(int on) override { shadow_ = on; }
    int GetShadow() override { return shadow_; }
    void SetShadowType(int type) override { shadowType_ = type; }
    int GetShadowType() override { return shadowType_; }
    void SetShadowGenerator(ShadowType* generator) override { ReplaceReference(0, generator); }
    ShadowType* GetShadowGenerator() override { return generator_; }
    void Enable(int on) override { on_ = on; }
    int GetUseLight() override { return on_; }
    void SetRGBColor(TimeValue, const Point3& rgb) override { rgb_ = rgb; }
    Point3 GetRGBColor(TimeValue) override { return rgb_; }
    void SetIntensity(TimeValue, float intensity) override { intensity_ = intensity; }
    float GetIntensity(TimeValue) override { return intensity_; }
    void SetDecayType(int type) override { decayType_ = type; }
    int GetDecayType() override { return decayType_; }
    void SetDecayRadius(TimeValue, float radius) override { decayRadius_ = radius; }
    float GetDecayRadius(TimeValue) override { return decayRadius_; }
    void SetAtmosShadows(TimeValue, int on) override { atmosShadows_ = on; }
    int GetAtmosShadows(TimeValue) override { return atmosShadows_; }

protected:
    void SetReference(int i, ReferenceTarget* target) override
    {
        if (i == 0)
            generator_ = static_cast<ShadowType*>(target);
    }

private:
    int shadow_ = 0, shadowType_ = 0, on_ = 1, decayType_ = DECAY_NONE, atmosShadows_ = 0;
    Point3 rgb_{1, 1, 1};
    float intensity_ = 1.0f, decayRadius_ = 40.0f;
    ShadowType* generator_ = nullptr;
};

// The shadow query of one lit point towards a light: the point's own
// spaces and frame, asked for transmittance only.
class ShadowQueryContext final : public ShadeContext {
public:
    // Copies what an effect reads directly and forwards the space conversions to the lit context,
    // which must therefore outlive the query. Maps are off and the light count is zero, as only
    // transmittance is wanted.
    ShadowQueryContext(ShadeContext& lit, const Point3& towardsPoint) : lit_(lit)
    {
        globContext = lit.globContext;
        t = lit.CurTime();
        node = lit.Node();
        p = lit.P();
        view = towardsPoint;
        mode = SCMODE_SHADOW;
        doMaps = false;
        rayLevel = lit.rayLevel;
        nLights = 0;
    }
    Point3 CamPos() override { return lit_.CamPos(); }
    Point3 PointTo(const Point3& q, RefFrame frame) override { return lit_.PointTo(q, frame); }
    Point3 PointFrom(const Point3& q, RefFrame frame) override { return lit_.PointFrom(q, frame); }
    Point3 VectorTo(const Point3& v, RefFrame frame) override { return lit_.VectorTo(v, frame); }
    Point3 VectorFrom(const Point3& v, RefFrame frame) override { return lit_.VectorFrom(v, frame); }

private:
    ShadeContext& lit_;
};

// The fraction of the light at lightPos that passes the frame's
// atmospherics on its way to the shade context's point.
Point3 AtmosphereShadow(ShadeContext& sc, const Point3& lightPos, const Point3& towardsPoint)
{
    ShadowQueryContext query(sc, towardsPoint);
    Point3 trans(1.0f, 1.0f, 1.0f);
    GlimraUtils::Color unused(0.0f, 0.0f, 0.0f);
    // The effects share one trans, so each starts from what the ones before it left. With no
    // atmospherics the result stays at full white. The colour they add is thrown away. The caller
    // must have made sure that globContext is set.
    for (Atmospheric* effect : sc.globContext->atmospherics)
        effect->Shade(query, lightPos, sc.P(), unused, trans, false);
    return trans;
}

// The omni light at render time: its light falls off with the decay
// beyond the decay radius and reaches every point facing it. With its
// shadows and its atmospheric shadows on it is dimmed by what the frame's
// atmospherics let pass between it and the point, unless the shade context
// asks for light without shadows.
class OmniLightDesc final : public ObjLightDesc {
public:
    OmniLightDesc(INode* node, OmniLight& light) : ObjLightDesc(node), light_(light) {}

    bool Illuminate(ShadeContext& sc, const Point3& normal, GlimraUtils::Color& color, Point3& dir, float& dotNL,
                    float& diffuseCoef) override
    {
        const Point3 toLight = lightPos - sc.P();
        const float distance = toLight.Length();
        // A point exactly at the light has no direction, and going on would divide by zero.
        if (!ls.on || distance <= 0.0f)
            return LightDesc::Illuminate(sc, normal, color, dir, dotNL, diffuseCoef);
        dir = toLight * (1.0f / distance);
        // The dot product is the cosine of the angle only if the normal has unit length. It is
        // handed back separately and is not multiplied into the colour.
        dotNL = normal % dir;
        if (dotNL <= 0.0f)
            return LightDesc::Illuminate(sc, normal, color, dir, dotNL, diffuseCoef);
        // A white light of intensity 2 with inverse decay and radius 40 gives 2 * 0.5 = 1 per
        // channel at distance 80. If the atmospherics let half through, 0.5 remains.
        color = ls.color * (ls.intens * Decay(distance));
        if (CastsAtmosphereShadow(sc)) {
            const Point3 passed = AtmosphereShadow(sc, lightPos, dir * -1.0f);
            color = GlimraUtils::Color(color.r * passed.x, color.g * passed.y, color.b * passed.z);
        }
        diffuseCoef = 1.0f;
        return true;
    }

private:
    bool CastsAtmosphereShadow(ShadeContext& sc) const
    {
        // The test of globContext also protects AtmosphereShadow, which uses it unchecked.
        return ls.shadow && sc.shadow && sc.globContext && light_.GetAtmosShadows(sc.CurTime()) != 0;
    }

    float Decay(float distance) const
    {
        const float r = light_.GetDecayRadius(0);
        // Up to the radius the light keeps its full strength, and a radius of zero or less turns
        // decay off. With radius 40 and distance 80 the falloff is 0.5, or 0.25 for the inverse
        // square.
        const float falloff = distance > r && r > 0.0f ? r / distance : 1.0f;
        switch (light_.GetDecayType()) {
        case DECAY_INV: return falloff;
        case DECAY_INVSQ: return falloff * falloff;
        default: return 1.0f;
        }
    }

    OmniLight& light_;
};

ObjLightDesc* OmniLight::MakeRenderObject(INode* node)
{
    // Gives null when memory runs out instead of throwing, so the caller has to test the result.
    return new (std::nothrow) OmniLightDesc(node, *this);
}

}  // namespace

GenLight* Interface::CreateLightObject(int type)
{
    // Null means either a type other than the omni light or a failed allocation.
    return type == OMNI_LIGHT ? new (std::nothrow) OmniLight : nullptr;
}
