/*
 * Fills a light's description from its scene node: matrix, inverse, position and reported state.
 * UpdateViewDepParams reads the matrix that Update stored, so Update has to run first.
 */
#include "platform/maxsdk/sdk/LightObject.h"

#include "platform/maxsdk/sdk/INode.h"

bool LightDesc::Illuminate(ShadeContext&, const Point3&, GlimraUtils::Color& color, Point3&, float& dotNL,
                           float& diffuseCoef)
{
    color = GlimraUtils::Color(0, 0, 0);
    dotNL = 0.0f;
    diffuseCoef = 0.0f;
    return false;
}

int ObjLightDesc::Update(TimeValue t, bool)
{
    if (!inode)
        return 0;
    lightToWorld = inode->GetObjTMAfterWSM(t);
    worldToLight = Inverse(lightToWorld);
    lightPos = lightToWorld.GetTrans();
    Interval valid;
    // An object that is not a LightObject leaves ls as it was.
    if (auto* light = dynamic_cast<LightObject*>(inode->GetObjectRef()))
        light->ReportLightState(t, valid, &ls);
    return 1;
}

int ObjLightDesc::UpdateViewDepParams(const Matrix3& worldToCam)
{
    lightPos = lightToWorld.GetTrans() * worldToCam;
    return 1;
}
