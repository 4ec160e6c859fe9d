#include "platform/maxsdk/sdk/SimpleObject.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/TriObject.h"

SimpleObject2::~SimpleObject2()
{
    if (pblock2)
        pblock2->DeleteThis();
}

ReferenceTarget* SimpleObject2::GetReference(int i) { return i == 0 ? pblock2 : nullptr; }

void SimpleObject2::SetReference(int i, ReferenceTarget* target)
{
    if (i != 0)
        return;
    pblock2 = static_cast<IParamBlock2*>(target);
    if (pblock2)
        pblock2->SetOwner(this);
}

IParamBlock2* SimpleObject2::GetParamBlockByID(BlockID id)
{
    return pblock2 && pblock2->GetDesc()->ID() == id ? pblock2 : nullptr;
}

void SimpleObject2::MakeParamBlock(const ParamBlockDesc2& desc) { ReplaceReference(0, new IParamBlock2(desc, this)); }

void SimpleObject2::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box)
{
    box.Init();
    for (const Point3& p : mesh.verts)
        box += p;
}

void SimpleObject2::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box)
{
    box.Init();
    Matrix3 tm = node ? node->GetNodeTM(t) : Matrix3();
    for (const Point3& p : mesh.verts)
        box += tm.PointTransform(p);
}

namespace {

std::mutex mapsMutex;
std::vector<std::unique_ptr<IParamMap2>> openMaps;

}  // namespace

IParamMap2* CreateCPParamMap2(int mapId, IParamBlock2* block, Interface*, HINSTANCE instance, int dialogTemplate,
                              const wchar_t* title, int flags, ParamMap2UserDlgProc* dlgProc, HWND, int category)
{
    std::lock_guard lock(mapsMutex);
    openMaps.push_back(std::make_unique<IParamMap2>(
        IParamMap2{mapId, block, instance, dialogTemplate, title ? title : L"", flags, dlgProc, category}));
    return openMaps.back().get();
}

void DestroyCPParamMap2(IParamMap2* map)
{
    std::lock_guard lock(mapsMutex);
    std::erase_if(openMaps, [map](const auto& open) { return open.get() == map; });
}

int OpenParamMapCount()
{
    std::lock_guard lock(mapsMutex);
    return static_cast<int>(openMaps.size());
}

std::vector<IParamMap2*> OpenParamMaps()
{
    std::lock_guard lock(mapsMutex);
    std::vector<IParamMap2*> maps;
    for (const auto& open : openMaps)
        maps.push_back(open.get());
    return maps;
}

int SimpleObject2::CanConvertToType(Class_ID id) { return id == triObjectClassID || id == ClassID() ? 1 : 0; }

Object* SimpleObject2::ConvertToType(TimeValue t, Class_ID id)
{
    if (id == ClassID())
        return this;
    if (!(id == triObjectClassID))
        return nullptr;
    BuildMesh(t);
    auto* tri = new TriObject;
    tri->mesh.verts = mesh.verts;
    tri->mesh.faces = mesh.faces;
    return tri;
}
