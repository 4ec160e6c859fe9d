/*
 * Replaces a picked particle system with scene nodes that each stand for one of its groups, and
 * later resolves such a node to the particles it means. A pick goes from the accessor callbacks to
 * Select, which brings the group nodes up to date, asks the user in a modal dialog and writes the
 * choice back to the value or list. The two halves are linked by user properties on the group
 * nodes: the picking side writes the group name and the reading side looks it up. Reading goes
 * through one resolver that refreshes the source before counting, either leaving the particles in
 * use to a test or listing them.
 */
#include "max/objects/PFExpander.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "foundation/cache/IKindralisPrtGroup.h"
#include "foundation/cache/IYlk.h"
#include "max/framework/ISimulatorNode.h"
#include "max/framework/Messages.h"
#include "max/framework/SceneHelpers.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

PFExpander PFExpander::mode0(0);
PFExpander PFExpander::mode1(1);

namespace {

// These keys are stored on the group nodes and are how later picks find them again. Changing
// either one would cut off the nodes already in a scene.
constexpr char kGroupName[] = "kvqgroupname";
constexpr char kSystemId[] = "kvq_system_id";

// A null list holds nothing, so a single-value pick has no candidates filtered out.
bool HoldsNode(const std::vector<PB2Value>* list, const INode* node)
{
    return list && std::any_of(list->begin(), list->end(), [node](const PB2Value& v) { return v.n == node; });
}

// The group names of a grouped system, or of a simulator's shown frame;
// false when the pick is to stay as it is.
bool GroupNames(INode* picked, Object* object, std::vector<std::string>& names)
{
    if (auto* grouped = dynamic_cast<GroupedParticleSystem*>(object)) {
        for (const GroupedParticleSystem::Group& group : grouped->groups)
            names.push_back(group.name);
        return true;
    }
    auto* simulator = dynamic_cast<ISimulatorNode*>(object);
    IYlk* frame = nullptr;
    if (!simulator || !simulator->FrameShownOn(picked, frame))
        return false;
    // A shown frame that is null still answers true with no names. GatherGroupNodes then treats
    // the existing group nodes of that simulator as gone.
    if (frame)
        for (int i = 0; i < frame->GetParticleGroupCount(); ++i)
            names.emplace_back(frame->GetParticleGroup(i)->GetName());
    return true;
}

// Gathers the group nodes of a grouped system or simulator: reuses those
// whose group still exists, deletes the others, makes the missing ones.
// False when the pick is to stay unchanged.
bool GatherGroupNodes(Interface& core, INode* picked, Object* object, std::vector<INode*>& candidates)
{
    std::vector<std::string> names;
    if (!GroupNames(picked, object, names))
        return false;
    const int handle = static_cast<int>(picked->GetHandle());
    Tab<INode*> nodes;
    CollectSceneNodes(core, nodes, nullptr);
    std::vector<INode*> gone;
    std::vector<std::string> carried;
    for (int i = 0; i < nodes.Count(); ++i) {
        INode* node = nodes[i];
        std::string group;
        int system = -1;
        // A group node shares the system's object and carries a group name; the picked node itself
        // is not its own group.
        if (node == picked || node->GetObjectRef() != object || !node->GetUserPropString(kGroupName, group))
            continue;
        // The object alone is not enough, since two nodes may share it. The stored handle ties a
        // group node to the one system node it was made for.
        node->GetUserPropInt(kSystemId, system);
        if (system != handle)
            continue;
        if (std::find(names.begin(), names.end(), group) != names.end()) {
            candidates.push_back(node);
            carried.push_back(group);
        } else {
            // Deletion waits until the walk is over, so no node is removed from the scene while
            // the collected table is still being read.
            gone.push_back(node);
        }
    }
    for (INode* node : gone)
        core.DeleteNode(node);
    const std::string system = WideToUtf8(picked->GetName());
    for (const std::string& group : names) {
        // carried also grows as nodes are made below, so a group name that occurs twice gets one
        // new node.
        if (std::find(carried.begin(), carried.end(), group) != carried.end())
            continue;
        char name[512];
        // A long name is cut to fit the buffer. This affects the display name alone, because
        // lookups use the full group name in the user property.
        snprintf(name, sizeof name, "PG [%s] of system [%s]", group.c_str(), system.c_str());
        INode* node = core.CreateObjectNode(object, Utf8ToWide(name));
        node->Hide(1);
        node->SetUserPropString(kGroupName, group);
        node->SetUserPropString(kSystemId, std::to_string(handle));
        candidates.push_back(node);
        carried.push_back(group);
    }
    return true;
}

// The extension interface of a proxied system's particle object.
IParticleObjectExt* ProxiedExtension(Object* object)
{
    if (!object || object->ClassID() != PFExpander::kProxiedClassID)
        return nullptr;
    // Some objects hand out a separate provider for their particles; without one the object itself
    // is asked for the extension interface.
    auto* provider = static_cast<Object*>(object->GetInterface(PFExpander::kProxiedParticlesInterface));
    Object* source = provider ? provider : object;
    return static_cast<IParticleObjectExt*>(source->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
}

}  // namespace

const DialogTemplate& PFExpander::EventsDialog()
{
    static const DialogTemplate dialog{kEventsDialogId,
                                       L"Events",
                                       316,
                                       185,
                                       {{L"BUTTON", IDOK, L"OK", WS_TABSTOP, 259, 7, 50, 14},
                                        {L"BUTTON", IDCANCEL, L"Cancel", WS_TABSTOP, 259, 24, 50, 14},
                                        {L"LISTBOX", kListBoxId, L"", LBS_MULTIPLESEL | WS_TABSTOP, 7, 7, 245, 171}}};
    return dialog;
}

void PFExpander::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue)
{
    // An entry of a list set in place is the user's edit of the list, not a
    // pick: picks into lists arrive as appends.
    auto* object2 = dynamic_cast<SimpleObject2*>(owner);
    IParamBlock2* block = nullptr;
    if (object2 && FindParamBlockByID(id, *object2, block) && block->GetParameterType(id) >= 0 &&
        IsTabType(block->GetParameterType(id)))
        return;
    // With a null list, Select writes its answer straight into value.
    Select(&value, nullptr, owner, id, tabIndex);
}

void PFExpander::TabChanged(int changeCode, const std::vector<PB2Value>* list, ReferenceMaker* owner, ParamID id,
                            int tabIndex, int)
{
    // Deletions and other changes to the list are no picks and pass by.
    if (changeCode == tab_append && list)
        Select(nullptr, list, owner, id, tabIndex);
}

void PFExpander::Select(PB2Value* value, const std::vector<PB2Value>* list, ReferenceMaker* owner, ParamID id,
                        int tabIndex)
{
    Interface* core = GetCOREInterface();
    ViewExp* view = core ? GetActiveViewExp() : nullptr;
    // The chooser needs a user and a live viewport, so in a quiet session the pick stays as it was
    // made.
    if (IsQuietMode() || !view || !view->IsAlive())
        return;
    INode* picked = nullptr;
    if (list)
        picked = tabIndex >= 0 && tabIndex < static_cast<int>(list->size()) ? (*list)[tabIndex].n : nullptr;
    else if (value)
        picked = value->n;
    std::string group;
    // A node with a group name is already the result of an expansion. Stopping here also keeps the
    // group nodes that Select appends from being expanded again.
    if (!picked || picked->GetUserPropString(kGroupName, group))
        return;
    auto* object2 = dynamic_cast<SimpleObject2*>(owner);
    IParamBlock2* block = nullptr;
    // The block is found before the dialog opens, since the choice could not be stored in the list
    // without it.
    if (list && (!object2 || !FindParamBlockByID(id, *object2, block)))
        return;
    Object* object = BaseObjectOf(picked);
    if (!object)
        return;
    // Particle-flow systems offer their groups through interfaces the host
    // here does not have; only grouped systems and simulators expand.
    EventDlg chooser;
    const bool simulator = dynamic_cast<ISimulatorNode*>(object) != nullptr;
    if (object->ClassID() == kGroupedClassID || simulator) {
        if (!GatherGroupNodes(*core, picked, object, chooser.candidates))
            return;
        // Groups already in the list are not offered twice. The simulator is added after this
        // filter because it was itself just appended to the list and would be dropped here.
        std::erase_if(chooser.candidates, [list](INode* node) { return HoldsNode(list, node); });
        if (mode_ == 1 && simulator)
            chooser.candidates.push_back(picked);
    }
    // With nothing left to offer, the pick stays and no dialog appears.
    if (chooser.candidates.empty())
        return;
    chooser.multiple = list != nullptr;
    const INT_PTR answer = GetTabDialogManager()->DoModalDialog(EventsDialog(), core->GetMAXHWnd(), &chooser);
    std::vector<INode*> chosen;
    // selected holds list box positions, which match candidates because the dialog adds the names
    // in that order. After Cancel chosen stays empty.
    if (answer == IDOK)
        for (int i = 0; i < chooser.selectedCount; ++i)
            if (chooser.selected[i] >= 0 && chooser.selected[i] < static_cast<int>(chooser.candidates.size()))
                chosen.push_back(chooser.candidates[chooser.selected[i]]);
    // Cancel clears the parameter, and so does OK with nothing selected. Otherwise the first
    // chosen node goes in, and choosing the picked node again leaves the value untouched. value is
    // not null here, since picked could then not have been set.
    if (!list) {
        if (answer != IDOK)
            value->n = nullptr;
        else if (INode* first = chosen.empty() ? nullptr : chosen.front(); first != picked)
            value->n = first;
        return;
    }
    // The picked system stays in the list if it was itself chosen. In a list A, S with S picked at
    // index 1, choosing G1 and G2 first gives A, S, G1, G2, and deleting index 1 leaves A, G1, G2.
    // Cancel appends nothing and still removes S.
    const bool keepPicked = answer == IDOK && std::find(chosen.begin(), chosen.end(), picked) != chosen.end();
    for (INode* node : chosen)
        if (node != picked)
            block->Append(id, node);
    // Appending puts entries at the end, so tabIndex should still point at the picked node. The
    // entry is compared before deletion so that a list changed in the meantime does not lose
    // another node.
    if (!keepPicked && tabIndex < block->Count(id) && block->GetINode(id, 0, tabIndex) == picked)
        block->Delete(id, tabIndex, 1);
}

INT_PTR PFExpander::EventDlg::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        listBox = GetDlgItem(dialog, kListBoxId);
        if (!multiple)
            SetWindowLongPtrW(listBox, GWL_STYLE, GetWindowLongPtrW(listBox, GWL_STYLE) & ~LONG_PTR(LBS_MULTIPLESEL));
        // The template has no sorting style, so item i in the box is candidates[i]; Select relies
        // on this.
        for (INode* node : candidates)
            SendMessageW(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(node->GetName()));
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // An error comes back as a negative number and counts as no selection. At most
            // kMaxSelected indices are written, which is the size of the array.
            LRESULT n = SendMessageW(listBox, LB_GETSELITEMS, kMaxSelected, reinterpret_cast<LPARAM>(selected));
            selectedCount = n < 0 ? 0 : int(n);
            EndDialog(dialog, IDOK);
            return 1;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return 1;
        }
        return 0;
    // Closing the window counts as Cancel, so Select drops the pick.
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return 1;
    default: return 0;
    }
}

// The node a proxy served may be gone by now, its object with it: the
// interface is told only while the node still hands out the same one.
PFExpander::PRTex2POject::~PRTex2POject()
{
    // A proxy that has served no node has null particles and skips the whole step.
    Interface* core = particles ? GetCOREInterface() : nullptr;
    INode* node = core ? core->GetINodeByHandle(static_cast<ULONG>(handle)) : nullptr;
    if (node && ProxiedExtension(BaseObjectOf(node)) == particles)
        particles->UpdateParticles(nullptr, time);
}

Point3 PFExpander::PRTex2POject::ParticlePosition(TimeValue, int i)
{
    Point3* p = particles ? particles->GetParticlePositionByIndex(i) : nullptr;
    return p ? *p : Point3();
}

Point3 PFExpander::PRTex2POject::ParticleVelocity(TimeValue, int i)
{
    Point3* v = particles ? particles->GetParticleSpeedByIndex(i) : nullptr;
    return v ? *v : Point3();
}

bool PFExpander::Living::Any(int n) const
{
    // Stops at the first particle in use, so the full range is walked just when none is found
    // before the end.
    for (int i = 0; i < n; ++i)
        if ((*this)(i))
            return true;
    return false;
}

int PFExpander::GetParticleSource(INode* node, ParticleObject*& particles, TimeValue t, std::vector<int>& indices)
{
    // Turns the test from GetParticleRange into a list. Ages of 5, -1 and 0 give indices 0 and 2
    // and a count of 2. If no particle is in use, the count is 0, so the empty list is not
    // mistaken for the full range.
    Living living;
    const int n = GetParticleRange(node, particles, t, indices, living);
    if (!living.Restricts())
        return n;
    for (int i = 0; i < n; ++i)
        if (living(i))
            indices.push_back(i);
    return static_cast<int>(indices.size());
}

int PFExpander::GetParticleRange(INode* node, ParticleObject*& particles, TimeValue t, std::vector<int>& indices,
                                 Living& living)
{
    // The outputs are reset first, so each early return reports no particles and nothing is left
    // from the caller's previous node.
    indices.clear();
    living = Living();
    particles = nullptr;
    Object* object = BaseObjectOf(node);
    if (!object)
        return 0;
    if (object->ClassID() == kProxiedClassID) {
        IParticleObjectExt* extension = ProxiedExtension(object);
        if (!extension)
            return 0;
        extension->UpdateParticles(node, t);
        // Lives as long as the plug-in; nodes take the proxies over in turn.
        static std::vector<std::unique_ptr<PRTex2POject>> pool;
        static size_t turn = 0;
        // Filled on first use. Neither the pool nor turn is locked, so calls must not overlap.
        if (pool.empty())
            for (int i = 0; i < kPoolSize; ++i)
                pool.push_back(std::make_unique<PRTex2POject>());
        const int handle = static_cast<int>(node->GetHandle());
        // A node seen before gets its own proxy back while it still holds one, so repeated
        // requests do not use up the pool.
        auto it = std::find_if(pool.begin(), pool.end(), [handle](const auto& p) { return p->handle == handle; });
        PRTex2POject* proxy = nullptr;
        if (it != pool.end()) {
            proxy = it->get();
        } else {
            // After 512 different nodes the next one takes over the first proxy. A pointer kept
            // from the earlier node then reads the new node's particles.
            proxy = pool[turn].get();
            turn = (turn + 1) % pool.size();
        }
        // Refreshed on reuse too, as the node may now have another object or time.
        proxy->handle = handle;
        proxy->time = t;
        proxy->particles = extension;
        particles = proxy;
        return extension->NumParticles();
    }
    particles = static_cast<ParticleObject*>(object->GetInterface(I_PARTICLEOBJ));
    if (!particles)
        return 0;
    if (auto* grouped = dynamic_cast<GroupedParticleSystem*>(object); grouped && object->ClassID() == kGroupedClassID) {
        // A system node without a group name reads the group called "All". A name that matches no
        // group falls through to the general interfaces below.
        std::string name = "All";
        node->GetUserPropString(kGroupName, name);
        for (const GroupedParticleSystem::Group& group : grouped->groups)
            if (group.name == name) {
                indices = group.indices;
                return static_cast<int>(indices.size());
            }
    }
    auto* simple = static_cast<SimpleParticle*>(object->GetInterface(I_SIMPLEPARTICLEOBJ));
    auto* extension = static_cast<IParticleObjectExt*>(object->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
    LogPrintf("interfaces: Sp:%x pg:%x pobjx:%x\n", unsigned(uintptr_t(simple)), 0u, unsigned(uintptr_t(extension)));
    if (simple) {
        // The update comes before the count, which is taken from the refreshed ages. living
        // borrows a pointer to them, so it must not outlive the object.
        simple->UpdateParticles(t, node);
        living.ages = &simple->parts.ages;
        return static_cast<int>(simple->parts.ages.size());
    }
    if (extension) {
        extension->UpdateParticles(node, t);
        living.extension = extension;
        return extension->NumParticles();
    }
    // Without either interface there is no count to give, so particles goes back to null to signal
    // an absent source.
    particles = nullptr;
    return 0;
}
