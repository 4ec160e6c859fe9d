/*
 * Keeps the simulator's dependent parameters in step when one of them changes. One path runs
 * before a value is stored: it clamps cell counts and limits and ties them to the cell size and to
 * box sizes in scene units. The other runs on change notifications: it picks by parameter id what
 * becomes out of date, applies the presets for a liquid or a render mode, and offers to make
 * shader nodes for foam and splashes. These rules set further parameters themselves, so a flag on
 * the simulator holds back the size rule while the cell-size rule is writing.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "max/framework/Messages.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/panels/DGManager.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/scripts/ScriptEditor.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"
#include "ui/preview/VolumeVis.h"

namespace {

// The three arrays are indexed by axis, x then y then z, and the same index picks the element of
// the box size tables, so their order must agree.
constexpr ParamID kCounts[3] = {simpb::xc, simpb::yc, simpb::zc};
constexpr ParamID kNegLimits[3] = {simpb::expxneg, simpb::expyneg, simpb::expzneg};
constexpr ParamID kPosLimits[3] = {simpb::expxpos, simpb::expypos, simpb::expzpos};
// The upper bound for a count read through GetGridCellCount. A count or limit being set is held
// one lower, to 9999.
constexpr int kMaxCells = 10000;
// A liquid's steps a frame at most: at 24 frames a second a surge of a
// thousand cells a second takes some twenty steps of two cells.
constexpr float kLiquidMostStepsPerFrame = 100.0f;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. An infinite or NaN quotient gives 0,
// because lround has no defined result for it.
int RoundHalfAway(float v) { return std::isfinite(v) ? static_cast<int>(std::lround(v)) : 0; }

// The limits take the ids 409 to 414, the negative and positive one of each axis in turn.
// OnParamSet works out the axis from that order, so renumbering them means changing both places.
bool IsCountOrLimit(ParamID id) { return (id >= simpb::xc && id <= simpb::zc) || (id >= 409 && id <= 414); }

}  // namespace

// The result is between 1 and 10000 whatever is stored: 0 reads as 1 and 20000 as 10000. With no
// block or a bad axis it is 1, so a caller can multiply by it without a test.
int CSimulator::GetGridCellCount(int axis, TimeValue t)
{
    if (!SimPB() || axis < 0 || axis > 2)
        return 1;
    int n = SimPB()->GetInt(kCounts[axis], t);
    return n < 1 ? 1 : n > kMaxCells ? kMaxCells : n;
}

// Derives the box sizes from the counts at time 0, the reverse of the cell-size rule in
// OnParamSet, which divides these sizes again. With 40 cells of 0.5 the box size of that axis
// becomes 20. The limits are multiplied as stored, without the lower bound of 1 that the counts
// get.
void CSimulator::RebuildSizeTables()
{
    IParamBlock2* sim = SimPB();
    if (!sim)
        return;
    float cellSize = sim->GetFloat(simpb::cellsz, 0);
    for (int a = 0; a < 3; ++a) {
        sim->SetValue(simpb::boxsz, 0, GetGridCellCount(a, 0) * cellSize, a);
        sim->SetValue(simpb::boxszlimneg, 0, sim->GetInt(kNegLimits[a], 0) * cellSize, a);
        sim->SetValue(simpb::boxszlimpos, 0, sim->GetInt(kPosLimits[a], 0) * cellSize, a);
    }
}

// Spreads the one mode number over five switches, writing each of them every time so that nothing
// stays on from the mode before. Mode 5, for instance, sets geommode and heathaze and clears the
// other three; a mode outside 1 to 6 clears all five.
void CSimulator::ApplyRenderMode()
{
    IParamBlock2* rend = RendPB();
    if (!rend)
        return;
    int mode = rend->GetInt(rendpb::rendmode, 0);
    rend->SetValue(rendpb::mesher, 0, mode >= 1 && mode <= 3 ? 1 : 0);
    rend->SetValue(rendpb::ocean, 0, mode == 2 ? 1 : 0);
    rend->SetValue(rendpb::geommode, 0, mode >= 4 && mode <= 6 ? 1 : 0);
    rend->SetValue(rendpb::heathaze, 0, mode == 5 ? 1 : 0);
    rend->SetValue(rendpb::rendsolid, 0, mode == 6 ? 1 : 0);
}

// Runs before the host stores the value, so the block still holds the old one while the new one is
// in value. Two rules live here: a new cell size recomputes counts and limits, and a new count or
// limit recomputes its box size.
void CSimulator::OnParamSet(ParamID id, IParamBlock2* block, PB2Value& value, int, TimeValue t)
{
    if (!block)
        return;
    if (id == simpb::cellsz && block == SimPB()) {
        // The grid keeps its size in scene units; the cell counts follow,
        // except on axes one cell thick.
        if (theHold.RestoreOrRedoing() || !(value.f > 0.0f))
            return;
        // The sets below come back through this hook. Without the flag, each would rewrite its box
        // size with the old cell size, which the block still holds, and the size to be kept would
        // be lost.
        flags |= kFlagCellSizeRule;
        for (int a = 0; a < 3; ++a) {
            int n = GetGridCellCount(a, t);
            int nneg = block->GetInt(kNegLimits[a], 0);
            int npos = block->GetInt(kPosLimits[a], 0);
            // The division uses value.f, the new cell size. A box of 100 going from cells of 1 to
            // cells of 2 gets 50 cells.
            int s = RoundHalfAway(block->GetFloat(simpb::boxsz, 0, a) / value.f);
            int sneg = RoundHalfAway(block->GetFloat(simpb::boxszlimneg, 0, a) / value.f);
            int spos = RoundHalfAway(block->GetFloat(simpb::boxszlimpos, 0, a) / value.f);
            // A thin axis stays at one cell, as a flat simulation needs, however fine the cells
            // become. A stored 0 counts as thin too, since GetGridCellCount reads it as 1.
            block->SetValue(kCounts[a], t, n == 1 ? 1 : s);
            block->SetValue(kNegLimits[a], t, nneg == 1 ? 1 : sneg);
            block->SetValue(kPosLimits[a], t, npos == 1 ? 1 : spos);
        }
        // Has to be cleared on the way out, or later edits of a count would no longer reach the
        // box sizes.
        flags &= ~kFlagCellSizeRule;
        return;
    }
    if (IsCountOrLimit(id) && block == SimPB()) {
        // The host stores the value after this hook, so the clamp goes into
        // the value itself.
        if (value.i < 0)
            value.i = 0;
        else if (value.i >= kMaxCells)
            value.i = kMaxCells - 1;
        // The clamp above still applies in both cases; only the derived size is left alone. Undo
        // and redo bring back their own recorded values, so nothing is derived while they run.
        if ((flags & kFlagCellSizeRule) || theHold.RestoreOrRedoing())
            return;
        float size = value.i * block->GetFloat(simpb::cellsz, 0);
        // The table index comes from the id. The counts are taken to be ids 1 to 3, so id - 1 is
        // the axis. Among the limits, 411 gives (411 - 409) / 2 = 1, the negative y limit, and 412
        // gives (412 - 410) / 2 = 1, the positive one.
        if (id <= simpb::zc)
            block->SetValue(simpb::boxsz, 0, size, id - 1);
        else if ((id - 409) % 2 == 0)
            block->SetValue(simpb::boxszlimneg, 0, size, (id - 409) / 2);
        else
            block->SetValue(simpb::boxszlimpos, 0, size, (id - 410) / 2);
    }
}

// The reference message before which the editor's text goes into the
// script, whatever its target.
constexpr int kRefMsgStoreScript = 13;

// Sorts a change by the id of the parameter the block last notified. It raises or clears flags for
// later work, and applies presets at once.
RefResult CSimulator::NotifyRefChanged(const Interval&, ReferenceTarget* target, int message)
{
    if (message == kRefMsgStoreScript)
        ScriptEditor().StoreScript();
    if (message != REFMSG_CHANGE)
        return REF_SUCCEED;
    auto* block = dynamic_cast<IParamBlock2*>(target);
    // The null test has to come first: a block that does not exist is null as well and would
    // compare equal to a failed cast.
    if (!block || (block != RendPB() && block != SimPB() && block != CommonPB()))
        return REF_SUCCEED;
    // Taken once, up front, because the cases below set other parameters. The switch goes by this
    // id alone, so an id used in two of the blocks would run the same case for both.
    int id = block->LastNotifyParamID();
    if (block == RendPB())
        ForwardToCurveRollouts(ParamID(id));
    // The two flags have opposite senses: stale is raised and valid is cleared, and both ask for a
    // rebuild.
    auto previewStale = [&] { flags |= kFlagPreviewStale; };
    auto meshInvalid = [&] { flags &= ~kFlagMeshValid; };
    // The preview's self-illumination is built from these settings.
    auto releaseIllumination = [] {
        if (VolumeVis* engine = Preview::Engine())
            engine->ReleaseIllumMap();
    };
    switch (id) {
    case 35:
    case 406: previewStale(); break;
    case 39: case 311: case 312: case 313:
    case 49: case 50: case 51:
    case 68: case 131: case 218:
    case 301: case 302: case 303: case 304:
    case 322:
    case 323:
    case 324:
    case 325:
    case 326:
    case 327:
    case 328:
    case 329:
        previewStale();
        releaseIllumination();
        break;
    case 30:
    case 342:
    case 343:
    case 344:
    case 345:
    case 346:
    case 347: releaseIllumination(); break;
    case 55: case 56: case 57: case 70: case 71: case 72: case 73: case 77: case 129: case 209: case 210:
    case 250: case 251: case 273: case 354:
        meshInvalid();
        break;
    case simpb::liquid:
        // The presets are written only when liquid is switched on; switching it off leaves them as
        // they are. Only the render mode is set here, since the switches that depend on it belong
        // to the rendmode case.
        if (SimPB()->GetInt(simpb::liquid, 0)) {
            CommonPB()->SetValue(commonpb::prv_t_threshold, 0, 0.1f);
            CommonPB()->SetValue(commonpb::prv_t_threshold2, 0, 0.9f);
            CommonPB()->SetValue(commonpb::prv_plank_t, 0, 0);
            RendPB()->SetValue(rendpb::sarg, 0, 1);
            RendPB()->SetValue(rendpb::rendmode, 0, 1);
            // A liquid's volume is carried (forward transfer), its pressure
            // relaxed on face velocities, which see every mode the transfer
            // feeds, until it converges, these sweeps at most.
            SimPB()->SetValue(simpb::reflprec, 0, 200);
            SimPB()->SetValue(simpb::refltype, 0, 1);
            SimPB()->SetValue(simpb::advtype, 0, 2);
            // Its steps follow its flow: room for them at any frame rate.
            SimPB()->SetValue(simpb::spflimit1, 0, kLiquidMostStepsPerFrame);
            SimPB()->SetValue(simpb::keep_sm, 0, 0);
            SimPB()->SetValue(simpb::objvox, 0, 2);
        }
        break;
    case simpb::foam:
        if (SimPB()->GetInt(simpb::foam, 0))
            OfferGroupShader(0);
        break;
    case simpb::splashes:
        if (SimPB()->GetInt(simpb::splashes, 0))
            OfferGroupShader(2);
        break;
    case simpb::keep_wavelet: SimPB()->SetValue(simpb::keep_rgb, 0, 1); break;
    case rendpb::rendmode: {
        ApplyRenderMode();
        INode* node = extender_->GetNode();
        if (RendPB()->GetInt(rendpb::rendmode, 0) == 2 && node) {
            // Stays -1 when the property is missing or is no number, so the question is asked then
            // too. Only a stored 0 counts as already static.
            int geometry = -1;
            std::string text;
            if (node->GetUserPropString("Glimra_Mesh_Geometry", text))
                std::sscanf(text.c_str(), "%d", &geometry);
            // Asked through the plug-in's message box, so that a quiet run
            // is never stopped by it; there the answer is No.
            if (geometry != 0 &&
                ShowMessage(nullptr,
                            "It's strongly recommended to use static default geometry when rendering infinite "
                            "ocean, would you like to set it for you?",
                            MB_YESNO) == IDYES)
                node->SetUserPropString("Glimra_Mesh_Geometry", "0");
        }
        meshInvalid();
        break;
    }
    default: break;
    }
    return REF_SUCCEED;
}

// Typed selected-point values (ex, ey, tx, ty) move the curve dialog's
// selected point.
void CSimulator::ForwardToCurveRollouts(ParamID id)
{
    // A slot without a map, or a map whose dialog handler is no DGManager, is skipped.
    for (int slot : {kSlotFire, kSlotSmokeColor, kSlotSmokeDensity})
        if (IParamMap2* map = rollouts[slot])
            if (auto* manager = dynamic_cast<DGManager*>(map->dlgProc))
                manager->OnParamChanged(id, map, GetCOREInterface()->GetTime());
}

// Finds the group's node by its name, or makes it. Creating does not look for an existing node
// first, so a caller has to search with create false beforehand, as OfferGroupShader does.
INode* CSimulator::FindGroupNode(const char* group, bool create)
{
    INode* own = extender_->GetNode();
    Interface* core = GetCOREInterface();
    if (!own || !core || !group)
        return nullptr;
    // For the group Foam and a node called Sim1 this gives "PG [Foam] of system [Sim1]". Searching
    // and creating share the text, since the name is all the search goes by.
    std::wstring name = L"PG [";
    // The step through unsigned char keeps a byte above 127 from turning into a negative, and so a
    // wrong, wide character.
    for (const char* c = group; *c; ++c)
        name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    name += L"] of system [" + std::wstring(own->GetName()) + L"]";
    if (!create)
        return core->GetINodeByName(name);
    INode* node = core->CreateObjectNode(this, name);
    // The node carries this simulator as its object, so it is hidden, and the two properties
    // record which group and which system it stands for.
    node->Hide(1);
    node->SetUserPropString("kvqgroupname", group);
    node->SetUserPropString("kvq_system_id", std::to_string(own->GetHandle()));
    return node;
}

// An existing group node means the offer was already taken up, so nothing is asked. Kind 0 is foam
// and any other kind splashes; the same number goes into the shader and into its position.
void CSimulator::OfferGroupShader(int kind)
{
    const char* group = kind == 0 ? "Foam" : "Splashes";
    if (FindGroupNode(group, false))
        return;
    if (ShowMessage(nullptr, "Would you like to create a shader for you?", MB_YESNO) != IDYES)
        return;
    // Made ahead of the shader, which refers to it through its parameter 0.
    INode* groupNode = FindGroupNode(group, true);
    Interface* core = GetCOREInterface();
    // The shader itself is made once its class is loaded.
    auto* foam = static_cast<Animatable*>(core->CreateInstance(GEOMOBJECT_CLASS_ID, Class_ID(0x2ccd1923, 0x342e7058)));
    auto* object = dynamic_cast<Object*>(foam);
    if (!object) {
        // An instance that is no Object cannot be given to a node, so nothing else would own it
        // and it is deleted here.
        if (foam)
            foam->DeleteThis();
        return;
    }
    INode* node = core->CreateObjectNode(object, L"KVQFoam");
    if (auto* shader = dynamic_cast<SimpleObject2*>(object); shader && shader->pblock2) {
        IParamBlock2* pb = shader->pblock2;
        float iconSize = SimPB()->GetInt(simpb::xc, 0) * SimPB()->GetFloat(simpb::cellsz, 0);
        pb->SetValue(27, 0, 1);
        pb->SetValue(28, 0, extender_->GetNode());
        pb->SetValue(0, 0, groupNode);
        pb->SetValue(7, 0, kind);
        pb->SetValue(2, 0, iconSize);
        Matrix3 tm = extender_->GetNode()->GetNodeTM(0);
        // Sets the icon beside the simulator along the node's own axes. With 40 cells of 0.5 the
        // icon size is 20; on an unscaled node foam goes 40 along x, and splashes, kind 2, go 40
        // along x and 80 along y.
        Point3 offset = (tm.GetRow(0) + tm.GetRow(1) * static_cast<float>(kind)) * (2 * iconSize);
        tm.SetTrans(tm.GetTrans() + offset);
        node->SetNodeTM(0, tm);
    }
}
