#pragma once

#include <string>

#include "foundation/Color.h"
#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/BaseInterface.h"

class INode;
class ShadeContext;

// The kinds of light a light state reports.
enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AMBIENT_LGT = 3 };

// What a light object reports of itself at a time.
struct LightState {
    int type = OMNI_LGT;
    Matrix3 tm;
    GlimraUtils::Color color{0, 0, 0};
    float intens = 0.0f;
    int shape = 0;
    bool shadow = false;
    bool on = false;
    bool affectDiffuse = false;
    bool affectSpecular = false;
};

// A light as a renderer's shading asks it for light.
class LightDesc {
public:
    virtual ~LightDesc() = default;
    // An interface of the light's render-time form by id, or null.
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
    // Frees the descriptor the way it was made; the renderer that asked
    // for it calls this once it is done with it.
    virtual void DeleteThis() { delete this; }
    // The light reaching the shade context's point: its colour, the unit
    // direction towards the light in the context's own space, the cosine
    // against normal and the diffuse coefficient. False: no light.
    virtual bool Illuminate(ShadeContext& sc, const Point3& normal, GlimraUtils::Color& color, Point3& dir,
                            float& dotNL, float& diffuseCoef);
    // The light's position in the space of the last view update.
    virtual Point3 LightPosition() { return lightPos; }

    bool affectDiffuse = true;
    bool affectSpecular = true;

protected:
    Point3 lightPos;
};

// The render-time form of a light object for one node: the renderer makes
// it at render begin and updates it every frame.
class ObjLightDesc : public LightDesc {
public:
    explicit ObjLightDesc(INode* node) : inode(node) {}
    // The node's transform and the light's state at t.
    virtual int Update(TimeValue t, bool shadows);
    virtual void UpdateGlobalLightLevel(const GlimraUtils::Color&) {}
    // The space the renderer shades in: the light's position moves into it.
    virtual int UpdateViewDepParams(const Matrix3& worldToCam);

    LightState ls;
    INode* inode;
    Matrix3 lightToWorld, worldToLight;
};

// A scene object that lights the scene.
class LightObject : public Object {
public:
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    virtual void GetClassName(std::wstring& name) { name.clear(); }
    // The light's state at t; valid shrinks to the time it holds. 1 when
    // the state was reported.
    virtual RefResult ReportLightState(TimeValue t, Interval& valid, LightState* ls) = 0;
    // The light's render-time form for node, which the renderer frees with
    // DeleteThis; null when it has none.
    virtual ObjLightDesc* MakeRenderObject(INode*) { return nullptr; }
};
