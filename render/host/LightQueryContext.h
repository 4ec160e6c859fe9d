#pragma once

#include "platform/maxsdk/sdk/ShadeContext.h"

// The shade context an atmospheric hands the host's lights for a point of
// its volume: its own point, normal, node and object; everything else,
// the lights and the conversions between spaces among it, from the shade
// context of the ray it was made for. Maps are off, shadows on.
class LightQueryContext : public ShadeContext {
public:
    explicit LightQueryContext(ShadeContext& parent);

    INode* Node() override { return node; }
    Object* GetEvalObject() override { return object; }
    LightDesc* Light(int i) override { return parent_.Light(i); }
    Point3 CamPos() override { return parent_.CamPos(); }
    Point3 PointTo(const Point3& q, RefFrame frame) override { return parent_.PointTo(q, frame); }
    Point3 PointFrom(const Point3& q, RefFrame frame) override { return parent_.PointFrom(q, frame); }
    Point3 VectorTo(const Point3& v, RefFrame frame) override { return parent_.VectorTo(v, frame); }
    Point3 VectorFrom(const Point3& v, RefFrame frame) override { return parent_.VectorFrom(v, frame); }

    Object* object = nullptr;

private:
    ShadeContext& parent_;
};
