#include "platform/maxsdk/host/BuiltinObjects.h"

#include <algorithm>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/MeshShapes.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/TriObject.h"

namespace {

const ParamBlockDesc2 boxBlock(0, L"Box parameters", nullptr, 0, nullptr,
                               {{0, L"length", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                {1, L"width", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                {2, L"height", TYPE_WORLD, PB2Value::Float(10), -1e30f, 1e30f}});
const ParamBlockDesc2 sphereBlock(0, L"Sphere parameters", nullptr, 0, nullptr,
                                  {{0, L"radius", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                   {1, L"segs", TYPE_INT, PB2Value::Int(16), 4, 200}});
const ParamBlockDesc2 planeBlock(0, L"Plane parameters", nullptr, 0, nullptr,
                                 {{0, L"length", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                  {1, L"width", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                  {2, L"segs", TYPE_INT, PB2Value::Int(4), 1, 100}});
const ParamBlockDesc2 particleBlock(0, L"Particle parameters", nullptr, 0, nullptr,
                                    {{0, L"count", TYPE_INT, PB2Value::Int(10), 0, 100000},
                                     {1, L"speed", TYPE_FLOAT, PB2Value::Float(10), -1e30f, 1e30f}});

enum class Shape { Box, Sphere, Plane };

class BuiltinShape : public SimpleObject2 {
public:
    BuiltinShape(Shape shape, Class_ID id, const ParamBlockDesc2& block) : shape_(shape), id_(id)
    {
        MakeParamBlock(block);
    }
    Class_ID ClassID() override { return id_; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    void BuildMesh(TimeValue t) override
    {
        // Segment counts are kept within what the shapes' tables allow.
        switch (shape_) {
        case Shape::Box:
            BuildBoxMesh(mesh, pblock2->GetFloat(0, t), pblock2->GetFloat(1, t), pblock2->GetFloat(2, t));
            break;
        case Shape::Sphere:
            BuildSphereMesh(mesh, pblock2->GetFloat(0, t), std::clamp(pblock2->GetInt(1, t), 4, 200));
            break;
        case Shape::Plane:
            BuildPlaneMesh(mesh, pblock2->GetFloat(0, t), pblock2->GetFloat(1, t),
                           std::clamp(pblock2->GetInt(2, t), 1, 100));
            break;
        }
    }

private:
    Shape shape_;
    Class_ID id_;
};

// Particles on the x axis, one unit apart, rising at speed units a second.
class SimpleParticles : public SimpleObject2, public ParticleObject, public IParticleObjectExt {
public:
    SimpleParticles() { MakeParamBlock(particleBlock); }
    Class_ID ClassID() override { return Class_ID(0x4B480004, 0); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    void* GetInterface(ULONG id) override
    {
        return id == I_PARTICLEOBJ ? static_cast<ParticleObject*>(this) : nullptr;
    }
    void* GetInterface(const Interface_ID& id) override
    {
        return id == PARTICLEOBJECTEXT_INTERFACE ? static_cast<IParticleObjectExt*>(this) : nullptr;
    }
    int NumParticles() override { return std::clamp(pblock2->GetInt(0), 0, 100000); }
    Point3 ParticlePosition(TimeValue t, int i) override
    {
        return {float(i), 0, pblock2->GetFloat(1, t) * float(t) / TIME_TICKSPERSEC};
    }
};

class BuiltinDescriptor : public ClassDesc2 {
public:
    using Make = Animatable* (*)();
    // A class that is not public is one the host makes for itself, not one
    // the user picks from a list.
    BuiltinDescriptor(const wchar_t* name, Class_ID id, Make make, bool isPublic = true)
        : name_(name), id_(id), make_(make), public_(isPublic)
    {
    }
    int IsPublic() override { return public_ ? 1 : 0; }
    void* Create(int) override { return make_(); }
    const wchar_t* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return id_; }
    const wchar_t* Category() override { return L"Standard Primitives"; }
    const wchar_t* InternalName() override { return name_; }

private:
    const wchar_t* name_;
    Class_ID id_;
    Make make_;
    bool public_;
};

BuiltinDescriptor box(L"Box", Class_ID(0x4B480001, 0),
                      []() -> Animatable* { return new BuiltinShape(Shape::Box, Class_ID(0x4B480001, 0), boxBlock); });
BuiltinDescriptor sphere(L"Sphere", Class_ID(0x4B480002, 0), []() -> Animatable* {
    return new BuiltinShape(Shape::Sphere, Class_ID(0x4B480002, 0), sphereBlock);
});
BuiltinDescriptor plane(L"Plane", Class_ID(0x4B480003, 0), []() -> Animatable* {
    return new BuiltinShape(Shape::Plane, Class_ID(0x4B480003, 0), planeBlock);
});
BuiltinDescriptor particles(L"Particles", Class_ID(0x4B480004, 0),
                            []() -> Animatable* { return static_cast<SimpleObject2*>(new SimpleParticles); });
// What shapes convert to and OBJ files are read as, so scenes with meshes
// open again.
BuiltinDescriptor mesh(
    L"Mesh", triObjectClassID, []() -> Animatable* { return new TriObject; }, false);

}  // namespace

void RegisterBuiltinClasses(ClassDirectory& directory)
{
    directory.AddClass(&box);
    directory.AddClass(&sphere);
    directory.AddClass(&plane);
    directory.AddClass(&particles);
    directory.AddClass(&mesh);
}
