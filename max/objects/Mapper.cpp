/*
 * Relaxes a grid channel towards a texture, cell by cell. Prepare has to run before the cells of a
 * step: it copies the block's settings into members and updates the map and mask for that time.
 * Apply then places the cell in the scene, evaluates mask and map there, and moves the stored
 * value by the fraction Blend returns. GetPhase and IsActive read the block directly and do not
 * depend on Prepare.
 */
#include "max/objects/Mapper.h"

#include <cmath>
#include <new>

#include "foundation/FastExp.h"
#include "foundation/cache/GridChannel.h"
#include "max/framework/IconMeshes.h"
#include "max/framework/TextureSampler.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

ParamDef Def(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, int flags = 0)
{
    ParamDef def{id, name, type, std::move(value)};
    def.flags = flags;
    return def;
}

Mapper::Descriptor descriptor;
const bool listed = (ReplaceClassDescriptor(11, &descriptor), true);

std::vector<ParamDef> Rows()
{
    ParamDef influence = Def(Mapper::influence, L"influence", TYPE_FLOAT, PB2Value::Float(1.0f), P_ANIMATABLE);
    influence.rangeMin = 0.0f;
    influence.rangeMax = 1e6f;
    influence.declaresRange = true;
    ParamDef channel = Def(Mapper::channelParam, L"channel", TYPE_INT, PB2Value::Int(GridChannel::kTemperature));
    // Channel 0 switches the mapper off: Prepare then skips the map updates and Apply returns at
    // once.
    channel.values = {0, 1, 2, 10, 100, 101};
    return {
        channel,
        Def(Mapper::mapParam, L"map", TYPE_TEXMAP, PB2Value()),
        Def(Mapper::maskParam, L"mask", TYPE_TEXMAP, PB2Value()),
        influence,
        Def(Mapper::init, L"init", TYPE_BOOL, PB2Value::Int(1)),
        Def(Mapper::active, L"active", TYPE_BOOL, PB2Value::Int(1), P_ANIMATABLE),
    };
}

const ParamBlockDesc2 block(0, L"mapper desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, {{0, 145}}, Rows());

}  // namespace

Mapper::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{true, L"KVQMapper", L"KindralMapper", HELPER_CLASS_ID, Mapper::kClassID}, nullptr)
{
}

void* Mapper::Descriptor::Create(int) { return static_cast<Animatable*>(new (std::nothrow) Mapper); }

Mapper::Mapper()
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
}

void* Mapper::GetInterface(ULONG id)
{
    // The cast matters: the callback is the second base, so its address differs from that of the
    // object, and a plain "this" turned into an untyped pointer would reach the wrong part.
    if (id == IFluidCore::OperatorCallback::kInterfaceId)
        return static_cast<IFluidCore::OperatorCallback*>(this);
    return CBaseComponent::GetInterface(id);
}

ClassDesc2* Mapper::GetDescriptor() { return &descriptor; }

void Mapper::BuildMesh(TimeValue)
{
    // The icon never changes, so it is built once.
    if (mesh.getNumFaces() > 0)
        return;
    Tab<Point3> v;
    Tab<Face> f;
    Point3 corners[4];
    for (int i = 0; i < 4; ++i) {
        // The bits of i choose the signs of x and y, giving a unit square. Each outer corner is
        // stored at 2i and its inner twin at 2i + 1, which the frame faces below rely on.
        corners[i] = Point3(float(2 * (i % 2) - 1), float(2 * (i / 2) - 1), 0) * 0.5f;
        Point3 inner = corners[i] * 0.9f;
        v.Append(1, &corners[i]);
        v.Append(1, &inner);
    }
    auto face = [&f](DWORD a, DWORD b, DWORD c) {
        Face x;
        x.setVerts(a, b, c);
        x.flags = EDGE_ALL;
        f.Append(1, &x);
    };
    // Gray code: 0, 1, 3, 2 walks around the square, where plain counting would cut across its
    // diagonal.
    auto g = [](int c) { return c ^ (c / 2); };
    for (int c = 0; c < 4; ++c) {
        DWORD a = DWORD(2 * g(c)), b = DWORD(2 * g((c + 1) % 4));
        face(a, b, b + 1);
        face(a, b + 1, a + 1);
    }
    for (const Point3& shift : {Point3(0.25f, 0.25f, 0.05f), Point3(-0.25f, -0.25f, 0.05f)})
        for (int i = 0; i < 4; ++i) {
            Point3 p = corners[i] * 0.5f + shift;
            v.Append(1, &p);
        }
    // The first vertex of each small plate; the frame's eight vertices come before them.
    for (DWORD base : {8u, 12u}) {
        face(base, base + 1, base + 3);
        face(base, base + 3, base + 2);
    }
    SetIconMesh(mesh, v, f);
}

void Mapper::Prepare(double sceneTime)
{
    time = int32_t(sceneTime + 0.5);
    channel = pblock2->GetInt(channelParam, 0);
    map = pblock2->GetTexmap(mapParam, 0);
    mask = pblock2->GetTexmap(maskParam, 0);
    // Influence is animatable, so it is read at the step's time, unlike the channel and maps
    // above.
    rate = pblock2->GetFloat(influence, time);
    initializer = pblock2->GetInt(init, time);
    // The same condition under which Apply does any work. The validity intervals are dropped, so
    // the maps are updated on each Prepare.
    if (channel != 0 && map) {
        Interval valid;
        map->Update(time, valid);
        if (mask) {
            Interval empty(TIME_NegInfinity, TIME_NegInfinity);
            mask->Update(time, empty);
        }
    }
}

int Mapper::GetPhase() { return pblock2->GetInt(init, 0) ? 0 : 2; }

bool Mapper::IsActive()
{
    Interface* core = GetCOREInterface();
    return pblock2->GetInt(active, core ? core->GetTime() : 0) != 0;
}

float Mapper::Blend(float r, float e)
{
    // A time constant this short against the step closes the whole distance, and zero never
    // reaches the division. Otherwise r = 1 with e = 0.1 gives 1 - exp(-0.2), about 0.18.
    if (r <= e * e || r <= 1e-6f)
        return 1.0f;
    return 1.0f - FastExp(-2.0f * e / r);
}

void Mapper::Apply(const float cellPosition[3], int cell, const GlimraUtils::Transform&,
                   const GlimraUtils::Transform&, IFluidCore* solver, int)
{
    if (channel == 0 || !map || !solver)
        return;
    // The cell's integer corner in scene space.
    const GlimraUtils::Vector c(std::floor(cellPosition[0]), std::floor(cellPosition[1]), std::floor(cellPosition[2]));
    const GlimraUtils::Vector p = solver->gridTransform.matrix.Apply(c) + solver->gridTransform.offset;
    TextureSampler sampler;
    sampler.SetPoint(Point3(p.x, p.y, p.z), Point3(p.x, p.y, p.z), time);

    // The mask divides the time constant: a weak mask slows the pull.
    float r = rate;
    if (mask) {
        float m = mask->EvalColor(sampler).r;
        // Leaves the cell as it is and keeps the division below away from zero. A mask of 0.5
        // doubles r.
        if (m < 1e-6f)
            return;
        r /= m;
    }
    // An initializer uses a fixed step of 1, so its result does not depend on dt: with influence 1
    // and no mask, Blend returns 1 and the cell takes the map's value outright.
    const float e = initializer ? 1.0f : solver->dt;
    const float b = Blend(r, e);
    AColor colour = map->EvalColor(sampler);
    if (channel < GridChannel::kVelocityVector) {
        float v = 0;
        solver->GetCellValue(cell, channel, &v);
        // Scalar channels follow the mean of the colour: from 2 towards 0.5 with b = 0.2 gives
        // 1.7.
        v += ((colour.r + colour.g + colour.b) / 3.0f - v) * b;
        solver->SetCellValue(cell, channel, &v);
        return;
    }
    float v[3] = {0, 0, 0};
    solver->GetCellValue(cell, channel, v);
    const float target[3] = {colour.r, colour.g, colour.b};
    for (int k = 0; k < 3; ++k)
        v[k] += (target[k] - v[k]) * b;
    solver->SetCellValue(cell, channel, v);
}
