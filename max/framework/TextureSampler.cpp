/*
 * Answers the queries a texture map makes about the point being shaded. SetPoint stores the raw
 * values, and the getters derive positions and mapping coordinates from them at each call, so the
 * transforms and mesh pointed at must still exist then. Frame conversions return their input
 * unchanged when there is no inner context.
 */
#include "max/framework/TextureSampler.h"

#include "platform/maxsdk/sdk/INode.h"

TextureSampler::TextureSampler()
{
    doMaps = true;
    filterMaps = true;
    mtlNum = 0;
}

void TextureSampler::SetPoint(const Point3& uvw, const Point3& point, TimeValue t)
{
    uvwSource = uvw;
    position = point;
    time = t;
}

int TextureSampler::NodeID() { return sampledNode ? static_cast<int>(sampledNode->GetHandle() & 0xFFFF) : -1; }

Point3 TextureSampler::P() { return positionTransform ? position * *positionTransform : position; }

Point3 TextureSampler::PObj() { return objectTransform ? position * *objectTransform : position; }

Point3 TextureSampler::PObjRelBox()
{
    Point3 p = PObj();
    // Maps lo..hi to -1..1: with 0 and 4, a value of 3 gives 0.5. A flat axis gives 0 rather than
    // dividing by zero.
    auto rel = [](float v, float lo, float hi) { return hi > lo ? 2 * (v - lo) / (hi - lo) - 1 : 0.0f; };
    return {rel(p.x, objectBox.pmin.x, objectBox.pmax.x), rel(p.y, objectBox.pmin.y, objectBox.pmax.y),
            rel(p.z, objectBox.pmin.z, objectBox.pmax.z)};
}

Point3 TextureSampler::UVW(int channel)
{
    // Face -1 means that none is set; other faces outside the mesh give a default point instead of
    // uvwSource.
    if (!mesh || face == -1)
        return uvwSource;
    if (face < 0 || face >= mesh->getNumFaces() || !mesh->mapSupport(channel))
        return {};
    const MeshMap& map = mesh->maps[channel];
    const TVFace& tf = map.tf[face];
    Point3 sum;
    const float b[3] = {uvwSource.x, uvwSource.y, uvwSource.z};
    for (int k = 0; k < 3; ++k) {
        if (tf.t[k] >= map.tv.size())
            return {};
        sum = sum + map.tv[tf.t[k]] * b[k];
    }
    return sum;
}

Point3 TextureSampler::PointTo(const Point3& p, RefFrame frame) { return inner ? inner->PointTo(p, frame) : p; }
Point3 TextureSampler::PointFrom(const Point3& p, RefFrame frame) { return inner ? inner->PointFrom(p, frame) : p; }
Point3 TextureSampler::VectorTo(const Point3& v, RefFrame frame) { return inner ? inner->VectorTo(v, frame) : v; }
Point3 TextureSampler::VectorFrom(const Point3& v, RefFrame frame)
{
    return inner ? inner->VectorFrom(v, frame) : v;
}
