#pragma once

#include <vector>

#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/maxsdk/sdk/TabDialog.h"

class INode;

// Turns the pick of a particle system into a pick of its particle groups:
// a system picked into a node parameter or appended to a node list offers
// one scene node per group in the "Events" chooser, and the chosen group
// nodes take its place. Group nodes are hidden nodes sharing the system's
// object, named by "kvqgroupname" and "kvq_system_id". Mode 1 (lists of the
// simulator and the sources) also offers the simulator node itself.
// UI thread only.
class PFExpander : public PBAccessor {
public:
    class EventDlg;
    class PRTex2POject;

    static constexpr Class_ID kProxiedClassID{0x46B7F5C2, 0x4D2A17B6};
    static constexpr Class_ID kGroupedClassID{0x490E5A33, 0x45DA39CF};
    static constexpr ULONG kProxiedParticlesInterface = 4560;
    static constexpr int kPoolSize = 512;
    static constexpr int kEventsDialogId = 128, kListBoxId = 1139;

    explicit PFExpander(int mode) : mode_(mode) {}
    void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    void TabChanged(int changeCode, const std::vector<PB2Value>* list, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int count) override;
    // value: a single node parameter's value, changed to the choice; list:
    // the table the entry at tabIndex was appended to, or null.
    void Select(PB2Value* value, const std::vector<PB2Value>* list, ReferenceMaker* owner, ParamID id, int tabIndex);

    // The particles a consumer reads from node at t: sets particles (null
    // for none) and answers how many to read; indices then holds the
    // particle numbers to use, or stays empty for 0 .. count - 1.
    static int GetParticleSource(INode* node, ParticleObject*& particles, TimeValue t, std::vector<int>& indices);
    struct Living;
    // As GetParticleSource, but with no list of the particles in use: when
    // indices stays empty, the count is of every particle 0 .. count - 1,
    // and living tells those in use. Lets many threads skip the others
    // side by side instead of one thread listing them first.
    static int GetParticleRange(INode* node, ParticleObject*& particles, TimeValue t, std::vector<int>& indices,
                                Living& living);
    // The dialog resource of the chooser.
    static const DialogTemplate& EventsDialog();

    static PFExpander mode0, mode1;

private:
    int mode_;
};

// Which particle numbers of a source are in use: those of a simple system
// whose age is not negative, those of an extended one with a birth index,
// every one of any other.
struct PFExpander::Living {
    const std::vector<TimeValue>* ages = nullptr;
    IParticleObjectExt* extension = nullptr;

    bool operator()(int i) const
    {
        if (ages)
            return (*ages)[size_t(i)] >= 0;
        return !extension || extension->GetParticleBornIndex(i) != -1;
    }
    bool Restricts() const { return ages || extension; }
    // Whether any of 0 .. n - 1 is in use.
    bool Any(int n) const;
};

// The chooser: the candidates' names in list box 1139; on OK the indices of
// up to 1000 selected items.
class PFExpander::EventDlg : public ITabDialogProc {
public:
    static constexpr int kMaxSelected = 1000;
    INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

    std::vector<INode*> candidates;
    HWND listBox = nullptr;
    int selected[kMaxSelected] = {};
    int selectedCount = 0;
    bool multiple = false;
};

// Presents the extension interface of a proxied host particle system as a
// particle object.
class PFExpander::PRTex2POject : public SimpleParticle {
public:
    ~PRTex2POject() override;
    Point3 ParticlePosition(TimeValue t, int i) override;
    Point3 ParticleVelocity(TimeValue t, int i) override;
    float ParticleSize(TimeValue, int) override { return 0.01f; }
    TimeValue ParticleLife(TimeValue, int) override { return -1; }
    // Never valid: asked again on every request.
    Interval ChannelValidity(TimeValue, int) override { return Interval(0, 0); }
    void UpdateParticles(TimeValue, INode*) override { valid = 0; }

    int handle = -1;
    TimeValue time = 0;
    IParticleObjectExt* particles = nullptr;
};
