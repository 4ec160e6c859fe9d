/*
 * Builds the parameter dialog object for a class and records, per parameter table, which open map
 * shows it. CreateParamDlgs opens a map on the thing's first block and hands it to an
 * AutoMParamDlg, which registers it with the descriptor, passes reloads on to it and to the added
 * dialogs, and on destruction unregisters and destroys it. The descriptor holds plain pointers, so
 * unregistering has to come before the map goes.
 */
#include "platform/maxsdk/sdk/ParamDlg.h"

#include <algorithm>
#include <string>

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/ParamMap2.h"

namespace {

class AutoMParamDlg final : public IAutoMParamDlg {
public:
    AutoMParamDlg(ClassDesc2& descriptor, ReferenceTarget* thing, IParamMap2* map)
        : descriptor_(descriptor),
          thing_(thing),
          map_(map)
    {
        if (map_)
            descriptor_.SetParamMap(map_->GetParamBlock()->GetDesc(), map_);
    }
    // Dialogs given to AddDlg belong to this object and end here. The table is read through the
    // map, so the entry is cleared while the map still exists.
    ~AutoMParamDlg() override
    {
        for (ParamDlg* part : parts_)
            part->DeleteThis();
        if (!map_)
            return;
        descriptor_.SetParamMap(map_->GetParamBlock()->GetDesc(), nullptr);
        DestroyCPParamMap2(map_);
    }
    Class_ID ClassID() override { return descriptor_.ClassID(); }
    void SetThing(ReferenceTarget* thing) override
    {
        // A null thing, or one without a first block, leaves the map on the block it had.
        thing_ = thing;
        if (map_ && thing && thing->GetParamBlock(0))
            map_->SetParamBlock(thing->GetParamBlock(0));
    }
    ReferenceTarget* GetThing() override { return thing_; }
    void ReloadDialog() override
    {
        if (map_)
            map_->Invalidate();
        for (ParamDlg* part : parts_)
            part->ReloadDialog();
    }
    void AddDlg(ParamDlg* dialog) override
    {
        if (dialog)
            parts_.push_back(dialog);
    }
    int NumDlgs() const override { return int(parts_.size()); }
    ParamDlg* GetDlg(int i) const override { return i >= 0 && i < NumDlgs() ? parts_[size_t(i)] : nullptr; }
    IParamMap2* GetMap() const override { return map_; }

private:
    ClassDesc2& descriptor_;
    ReferenceTarget* thing_;
    IParamMap2* map_;
    std::vector<ParamDlg*> parts_;
};

}  // namespace

IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND owner, IMtlParams*, ReferenceTarget* thing)
{
    IParamBlock2* block = thing ? thing->GetParamBlock(0) : nullptr;
    IParamMap2* map = nullptr;
    // With no thing, block or described map, the dialog object is still made, with a null map.
    if (block && !block->GetDesc()->Maps().empty()) {
        const ParamMapDesc& rollout = block->GetDesc()->Maps().front();
        const wchar_t* title = GetRsrcString(rollout.titleId);
        map = CreateCPParamMap2(rollout.mapId, block, GetCOREInterface(), HInstance(), rollout.dialogTemplate,
                                title ? title : L"", rollout.rollupFlags, rollout.dlgProc, owner, ROLLUP_CAT_STANDARD);
    }
    return new AutoMParamDlg(*this, thing, map);
}

IParamMap2* ClassDesc2::GetParamMap(const ParamBlockDesc2* desc) const
{
    for (const auto& [table, map] : openMaps_)
        if (table == desc)
            return map;
    return nullptr;
}

void ClassDesc2::SetParamMap(const ParamBlockDesc2* desc, IParamMap2* map)
{
    // Erasing first keeps at most one map per table and makes a null map the way to unregister.
    std::erase_if(openMaps_, [desc](const auto& open) { return open.first == desc; });
    if (map)
        openMaps_.emplace_back(desc, map);
}
