#include "platform/maxsdk/host/BuiltinObjects.h"

#include "platform/maxsdk/sdk/Interface.h"

namespace {

class BuiltinObject : public Object {
public:
    explicit BuiltinObject(Class_ID id) : id_(id) {}
    Class_ID ClassID() override { return id_; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }

private:
    Class_ID id_;
};

class BuiltinDescriptor : public ClassDesc2 {
public:
    constexpr BuiltinDescriptor(const wchar_t* name, Class_ID id) : name_(name), id_(id) {}
    int IsPublic() override { return 1; }
    void* Create(int) override { return static_cast<Animatable*>(new BuiltinObject(id_)); }
    const wchar_t* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return id_; }
    const wchar_t* Category() override { return L"Standard Primitives"; }
    const wchar_t* InternalName() override { return name_; }

private:
    const wchar_t* name_;
    Class_ID id_;
};

BuiltinDescriptor box(L"Box", Class_ID(0x4B480001, 0));
BuiltinDescriptor sphere(L"Sphere", Class_ID(0x4B480002, 0));
BuiltinDescriptor plane(L"Plane", Class_ID(0x4B480003, 0));

}  // namespace

void RegisterBuiltinClasses(ClassDirectory& directory)
{
    directory.AddClass(&box);
    directory.AddClass(&sphere);
    directory.AddClass(&plane);
}
