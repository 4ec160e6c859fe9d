/*
 * Gives the scene its built-in classes: three mesh shapes, a simple particle system and a camera,
 * with descriptors for these and for the renderer, mesh and bitmap classes defined elsewhere.
 * RegisterBuiltinClasses hands the directory pointers to the descriptors, and a descriptor's
 * Create runs its stored function to make an instance. The shapes, particles and camera take their
 * settings from static parameter block descriptions and read them back by numeric id, so the ids
 * in a description and in the reading methods have to change together.
 */
#include "platform/maxsdk/host/BuiltinObjects.h"

#include <algorithm>

#include "platform/maxsdk/host/HostRenderer.h"
#include "platform/maxsdk/host/PFSource.h"
#include "platform/maxsdk/sdk/BitmapTex.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/MeshShapes.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/TriObject.h"

namespace {

// The leading number of an entry is the id BuildMesh passes to GetFloat, so renumbering one
// changes which size is read. Only the height may be negative.
const ParamBlockDesc2 boxBlock(0, L"Box parameters", nullptr, 0, nullptr,
                               {{0, L"length", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                {1, L"width", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                {2, L"height", TYPE_WORLD, PB2Value::Float(10), -1e30f, 1e30f}});
// The range of segs, 4 to 200, is repeated as a clamp in BuildMesh; a change to one belongs in
// both.
const ParamBlockDesc2 sphereBlock(0, L"Sphere parameters", nullptr, 0, nullptr,
                                  {{0, L"radius", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                   {1, L"segs", TYPE_INT, PB2Value::Int(16), 4, 200}});
const ParamBlockDesc2 planeBlock(0, L"Plane parameters", nullptr, 0, nullptr,
                                 {{0, L"length", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                  {1, L"width", TYPE_WORLD, PB2Value::Float(10), 0, 1e30f},
                                  {2, L"segs", TYPE_INT, PB2Value::Int(4), 1, 100}});
// The limits of count are the ones NumParticles clamps to.
const ParamBlockDesc2 particleBlock(0, L"Particle parameters", nullptr, 0, nullptr,
                                    {{0, L"count", TYPE_INT, PB2Value::Int(10), 0, 100000},
                                     {1, L"speed", TYPE_FLOAT, PB2Value::Float(10), -1e30f, 1e30f}});

// The field of view in radians, from a tenth of a degree to 175 degrees.
const ParamBlockDesc2 cameraBlock(0, L"Camera parameters", nullptr, 0, nullptr,
                                  {{0, L"fov", TYPE_FLOAT, PB2Value::Float(0.7853982f), 0.001745f, 3.054326f},
                                   {1, L"ortho", TYPE_BOOL, PB2Value::Int(0), 0, 1},
                                   {2, L"nearclip", TYPE_WORLD, PB2Value::Float(1), 0, 1e30f},
                                   {3, L"farclip", TYPE_WORLD, PB2Value::Float(1000), 0, 1e30f}});
constexpr Class_ID kCameraClassID(0x4B480005, 0);

// Selects the branch in BuildMesh; a new shape needs a case there and a block whose ids suit it.
enum class Shape { Box, Sphere, Plane };

// One class serves the three shapes. The shape, class id and block given to the constructor have
// to belong together, because BuildMesh reads by id alone: id 2 is a float height in the box block
// but an integer segment count in the plane block.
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
            // A segs value of 500 is built as 200 and a value of 2 as 4, whatever the block
            // returns.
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
    // The cast is needed because the result is a void pointer: with several bases, the
    // ParticleObject part need not start where the whole object does, and the caller can only cast
    // back to the type the id stands for. Other ids give null.
    void* GetInterface(ULONG id) override
    {
        return id == I_PARTICLEOBJ ? static_cast<ParticleObject*>(this) : nullptr;
    }
    // The same for the extension interface, which is asked for by Interface_ID instead of a
    // number.
    void* GetInterface(const Interface_ID& id) override
    {
        return id == PARTICLEOBJECTEXT_INTERFACE ? static_cast<IParticleObjectExt*>(this) : nullptr;
    }
    // The count is asked for without a time, while ParticlePosition passes its time on for the
    // speed.
    int NumParticles() override { return std::clamp(pblock2->GetInt(0), 0, 100000); }
    Point3 ParticlePosition(TimeValue t, int i) override
    {
        // The height is the speed at t times the seconds since tick 0: at speed 10, particle 3 is
        // at x 3 and z 20 after two seconds. The speed is sampled, not summed over time, so a
        // keyed speed acts as if it had held since tick 0. The index is not checked against the
        // count.
        return {float(i), 0, pblock2->GetFloat(1, t) * float(t) / TIME_TICKSPERSEC};
    }
};

// A free camera: it looks along its node's -z axis, its settings in one
// block held as reference 0.
class BuiltinCamera : public CameraObject {
public:
    // Goes through the reference call instead of assigning block_, so that SetReference stores the
    // block and sets its owner. The getters below read block_ without a null check and depend on
    // this.
    BuiltinCamera() { ReplaceReference(0, new IParamBlock2(cameraBlock, this)); }
    ~BuiltinCamera() override
    {
        // SetReference accepts a null target, so there may be no block left to delete.
        if (block_)
            block_->DeleteThis();
    }
    Class_ID ClassID() override { return kCameraClassID; }
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override { return i == 0 ? block_ : nullptr; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block_ : nullptr; }
    float GetFOV(TimeValue t) override { return block_->GetFloat(0, t); }
    // The signature brings no time, so the value at time 0 decides for the whole animation.
    BOOL IsOrtho() override { return block_->GetInt(1, 0) != 0; }
    float GetClipDist(TimeValue t, int which) override
    {
        // Ids 2 and 3 are the near and far distances; any other selector gives -1.
        if (which == CAM_HITHER_CLIP)
            return block_->GetFloat(2, t);
        return which == CAM_YON_CLIP ? block_->GetFloat(3, t) : -1.0f;
    }

protected:
    void SetReference(int i, ReferenceTarget* target) override
    {
        if (i != 0)
            return;
        // The cast is unchecked: whatever is set as reference 0 must be an IParamBlock2 or null.
        block_ = static_cast<IParamBlock2*>(target);
        // The owner leads from the block back to the camera, the link RolloutOf follows when it
        // matches a rollout to an object.
        if (block_)
            block_->SetOwner(this);
    }

private:
    IParamBlock2* block_ = nullptr;
};

// A class described by plain data, so a new built-in needs only another instance of this type and
// a line in RegisterBuiltinClasses. The name is kept as a pointer, not copied, and must outlive
// the descriptor, as string literals do.
class BuiltinDescriptor : public ClassDesc2 {
public:
    using Make = Animatable* (*)();
    // A class that is not public is one the host makes for itself, not one
    // the user picks from a list.
    BuiltinDescriptor(const wchar_t* name, Class_ID id, Make make, bool isPublic = true,
                      SClass_ID superClass = GEOMOBJECT_CLASS_ID)
        : name_(name), id_(id), make_(make), public_(isPublic), superClass_(superClass)
    {
    }
    int IsPublic() override { return public_ ? 1 : 0; }
    // The result was an Animatable pointer before it became void, so a caller must cast it back to
    // Animatable first, not straight to a derived class. The argument is ignored.
    void* Create(int) override { return make_(); }
    const wchar_t* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return superClass_; }
    Class_ID ClassID() override { return id_; }
    const wchar_t* Category() override
    {
        // Whatever is neither a texture map nor a camera falls into the primitives, the renderer
        // included.
        if (superClass_ == TEXMAP_CLASS_ID)
            return L"Maps";
        return superClass_ == CAMERA_CLASS_ID ? L"Standard" : L"Standard Primitives";
    }
    const wchar_t* InternalName() override { return name_; }

private:
    const wchar_t* name_;
    Class_ID id_;
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    Make make_;
    bool public_;
    SClass_ID superClass_;
};

// The class id is written twice, for the descriptor and for the instance; the two must agree, or
// an object would report another class than the one that made it.
BuiltinDescriptor box(L"Box", Class_ID(0x4B480001, 0),
                      []() -> Animatable* { return new BuiltinShape(Shape::Box, Class_ID(0x4B480001, 0), boxBlock); });
BuiltinDescriptor sphere(L"Sphere", Class_ID(0x4B480002, 0), []() -> Animatable* {
    return new BuiltinShape(Shape::Sphere, Class_ID(0x4B480002, 0), sphereBlock);
});
BuiltinDescriptor plane(L"Plane", Class_ID(0x4B480003, 0), []() -> Animatable* {
    return new BuiltinShape(Shape::Plane, Class_ID(0x4B480003, 0), planeBlock);
});
// Names SimpleObject2 as the way to Animatable, since the class has three bases.
BuiltinDescriptor particles(L"Particles", Class_ID(0x4B480004, 0),
                            []() -> Animatable* { return static_cast<SimpleObject2*>(new SimpleParticles); });
BuiltinDescriptor camera(
    L"Camera", kCameraClassID, []() -> Animatable* { return new BuiltinCamera; }, true, CAMERA_CLASS_ID);
// The host's own renderer, current when a render names no other.
BuiltinDescriptor hostRenderer(
    L"Host Renderer", HostRenderer::kClassID, []() -> Animatable* { return new HostRenderer; }, false,
    RENDERER_CLASS_ID);
// What shapes convert to and OBJ files are read as, so scenes with meshes
// open again.
BuiltinDescriptor mesh(
    L"Mesh", triObjectClassID, []() -> Animatable* { return new TriObject; }, false);
BuiltinDescriptor bitmapTexture(
    L"Bitmap", BitmapTex::kClassID, []() -> Animatable* { return new BitmapTex; }, true, TEXMAP_CLASS_ID);

}  // namespace

void RegisterBuiltinClasses(ClassDirectory& directory)
{
    // The directory is given addresses, not copies; the descriptors have static storage and so
    // last until the program ends.
    directory.AddClass(&box);
    directory.AddClass(&sphere);
    directory.AddClass(&plane);
    directory.AddClass(&particles);
    directory.AddClass(&camera);
    directory.AddClass(&mesh);
    directory.AddClass(&hostRenderer);
    directory.AddClass(&bitmapTexture);
    directory.AddClass(PFSourceDescriptor());
}
