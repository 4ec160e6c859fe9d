/*
 * Adds particles to the host's system wherever a simulated fluid's cell values make a birth
 * likely. At each step Proceed checks the rate, the frame range and the system's allowance, finds
 * the cache frame and obtains the particle channels. BuildTables then samples the enabled curves
 * into lookup tables, DrawBirths tests every grid cell against them, and Proceed appends the
 * resulting positions and fills their channels. The random draws come from the container's own
 * generator, which Init must have set up first. The rollout procedure edits the same curves
 * through the parameter block.
 */
#include "max/objects/ParticleBirth.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "max/framework/RangedParam.h"
#include "max/objects/ParticleCurveBinding.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "ui/curves/Bezier.h"

namespace {

using P = ParticleBirth::Param;

// Ties a fluid channel to its curve parameter, the checkbox that enables it, the value its default
// curve is scaled by, and its rollout controls. Rows picks entries by position, so the order of
// the table below must match the names given there.
struct Curve {
    P curve;
    P enabledBy;
    int channel;
    float base;
    int diagram;
    int resetButton;
};
// Speed is read from its own channel, which a frame derives from velocity
// when it does not store it.
constexpr Curve kCurves[] = {{P::td, P::use_t, 1, 1800.0f, 1155, 1156},
                             {P::sd, P::use_s, 2, 1.0f, 1157, 1158},
                             {P::vd, P::use_v, 3, 100.0f, 1159, 1160},
                             {P::fd, P::use_f, 10, 1.0f, 1166, 1167}};

ParamDef Def(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, ParamUIDesc ui)
{
    ParamDef def{id, name, type, std::move(value)};
    def.ui = std::move(ui);
    return def;
}

ParamDef Spinner(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, float low, float high,
                 std::vector<int> controls, const wchar_t* label)
{
    return Ranged(
        Def(id, name, type, std::move(value),
            {-1, ControlType::Spinner, type == TYPE_INT ? EDITTYPE_INT : EDITTYPE_FLOAT, std::move(controls), label}),
        low, high);
}

ParamDef CheckBox(ParamID id, const wchar_t* name, int on, int control, const wchar_t* label)
{
    return Def(id, name, TYPE_BOOL, PB2Value::Int(on), {-1, ControlType::CheckBox, 0, {control}, label});
}

ParamDef Diagram(const Curve& c, const wchar_t* name)
{
    ParamDef def = Def(c.curve, name, TYPE_POINT3_TAB, PB2Value(), {-1, ControlType::None, 0, {c.diagram}});
    def.flags = P_ANIMATABLE | P_VARIABLE_SIZE;
    // Matches the nine points SetDefaultCurve writes; the variable size flag lets a curve have
    // another number.
    def.tableSize = 9;
    return def;
}

CBaseComponent::MinMaxConstrain startStop(P::start, P::stop);

fluidtool::Descriptor
    descriptor({false, L"Kindralis Birth", L"KindralBirth", HELPER_CLASS_ID, ParticleBirth::kClassID},
               {L"Creates new particles with probability calculated by the fluid's parameters.", L"Birth", true, true,
                fluidtool::kOperatorSubClass, kBirthDepotImage, kBirthDepotMask},
               [] { return static_cast<void*>(static_cast<Animatable*>(new (std::nothrow) ParticleBirth)); });
const bool listed = (ReplaceClassDescriptor(8, &descriptor), true);

std::vector<ParamDef> Rows()
{
    ParamDef startRow = Spinner(P::start, L"start", TYPE_INT, PB2Value::Int(0), 0, 1e5f, {1164, 1165}, L"Start");
    ParamDef stopRow = Spinner(P::stop, L"stop", TYPE_INT, PB2Value::Int(100), 0, 1e6f, {1144, 1145}, L"Stop");
    startRow.accessor = stopRow.accessor = &startStop;
    ParamDef rateRow = Spinner(P::rate, L"rate", TYPE_FLOAT, PB2Value::Float(100.0f), 0, 1e20f, {1161, 1162}, L"Rate");
    rateRow.flags = P_ANIMATABLE;
    ParamDef combineRow = Def(P::combine, L"combine", TYPE_INT, PB2Value::Int(ParticleBirth::kAdd),
                              {-1, ControlType::IntListBox, 0, {1163}, L"Combine"});
    combineRow = Ranged(combineRow, 0, 2);
    // The values and the string ids below pair up by position, so both lists must keep the same
    // order.
    combineRow.values = {ParticleBirth::kAdd, ParticleBirth::kMultiply, ParticleBirth::kBiggest};
    combineRow.ui.itemIds = {fluidtool::kAddString, fluidtool::kMultiplyString, fluidtool::kBiggestString};
    return {
        fluidtool::NodeRow(),
        startRow,
        stopRow,
        rateRow,
        Spinner(P::seed, L"seed", TYPE_INT, PB2Value::Int(0), 0, 65535, {1142, 1143}, L"Seed"),
        combineRow,
        CheckBox(P::use_t, L"use_t", 1, 1080, L"Temperature"),
        CheckBox(P::use_s, L"use_s", 1, 1081, L"Smoke"),
        CheckBox(P::use_v, L"use_v", 0, 1082, L"Speed"),
        CheckBox(P::use_f, L"use_f", 0, 1083, L"Fuel"),
        Diagram(kCurves[0], L"td"),
        Diagram(kCurves[1], L"sd"),
        Diagram(kCurves[2], L"vd"),
        Diagram(kCurves[3], L"fd"),
    };
}

}  // namespace

class ParticleBirth::Proc : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Creation waits for the first dialog, and the message that triggers it is then passed on,
        // so the new procedure sees its own WM_INITDIALOG.
        if (message == WM_INITDIALOG && !curves_)
            curves_.reset(MakeCurveProc(Bindings()));
        if (curves_)
            curves_->DlgProc(t, map, window, message, wParam, lParam);
        // One procedure object serves the rollouts of all instances, so the block to reset is
        // taken from the map of the message, not from stored state.
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && map && map->GetParamBlock())
            for (const Curve& c : kCurves)
                if (LOWORD(wParam) == c.resetButton)
                    Reset(*map, c);
        return 0;
    }
    void Update(TimeValue t, Interval& valid, IParamMap2* map) override
    {
        if (curves_)
            curves_->Update(t, valid, map);
    }

private:
    // The curve procedure is disposed of through its own DeleteThis rather than a plain delete.
    struct Free {
        void operator()(ParamMap2UserDlgProc* proc) const { proc->DeleteThis(); }
    };
    static std::vector<CurveBinding> Bindings()
    {
        std::vector<CurveBinding> bindings;
        for (const Curve& c : kCurves)
            bindings.push_back({c.diagram, c.curve});
        return bindings;
    }
    // The curve manager shows the table again, which repaints its diagram.
    static void Reset(IParamMap2& map, const Curve& c)
    {
        SetDefaultCurve(*map.GetParamBlock(), c.curve, c.base);
        map.Invalidate();
    }

    // Made at the first rollout; every rollout after rebinds it.
    std::unique_ptr<ParamMap2UserDlgProc, Free> curves_;
};

namespace {

ParticleBirth::Proc rolloutProc;

const ParamBlockDesc2 block(fluidtool::kBlockID, L"particle birth desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI,
                            0, {{0, 136, 0, 0, 0, &rolloutProc}}, Rows());

const ParticleChannelMask channelMask(1, 223);

// Rounds halves away from zero, keeping the result in 0 .. last; a value
// that is not a number takes 0.
int TableIndex(float at, int last)
{
    if (!(at >= 0.0f))
        return 0;
    // Tested before the conversion, because casting a float too large for int is undefined.
    if (at >= float(last))
        return last;
    // The sum is done in double: in float, 0.49999997 + 0.5 rounds up to 1 and would select the
    // wrong entry.
    return int(double(at) + 0.5);
}

}  // namespace

void ParticleBirth::SetDefaultCurve(IParamBlock2& pb, ParamID curve, float base)
{
    // Sizing comes first, so that each index written below exists and points left from a longer
    // curve are gone.
    pb.SetCount(curve, 9);
    for (int i = 0; i < 9; ++i) {
        // The points form three groups (k) of a middle point with a neighbour on each side (h). A
        // base of 1800 puts them at x = 675, 720, 765, then 855, 900, 945 with y = 1, then 1035,
        // 1080, 1125.
        const int k = i / 3, h = i % 3 - 1;
        pb.SetValue(curve, 0, Point3(base * 0.1f * (4.0f + float(k) + 0.25f * float(h)), k == 1 ? 1.0f : 0.0f, 0.0f),
                    i);
    }
}

ParticleBirth::ParticleBirth()
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
    // The curve rows declare no default points, so they are filled here, after the line above has
    // created the block that is dereferenced.
    for (const Curve& c : kCurves)
        SetDefaultCurve(*pblock2, c.curve, c.base);
}

ClassDesc2* ParticleBirth::GetDescriptor()
{
    return &descriptor;
}

bool ParticleBirth::Init(IObject* container, Object*, INode*)
{
    // The generator is kept per container and seeded from "seed"; Proceed fetches it by the same
    // container.
    return randomLinker_.Init(container, GetRand());
}

bool ParticleBirth::Release(IObject* container)
{
    randomLinker_.Release(container);
    return true;
}

const ParticleChannelMask& ParticleBirth::ChannelsUsed(const Interval&) const
{
    return channelMask;
}

Interval ParticleBirth::ActivityInterval() const
{
    const int ticks = Interface::GetTicksPerFrame();
    return Interval(pblock2->GetInt(start, 0) * ticks, pblock2->GetInt(stop, 0) * ticks);
}

float ParticleBirth::Table::Weight(float value) const
{
    // For the default temperature curve, xmin is 675 and the scale 1023 / 450, so 720 lands at
    // 102.3 and reads entry 102. Values outside the curve's range take the weight at its nearer
    // end.
    return weights[size_t(TableIndex((value - xmin) * scale, kTableSize - 1))];
}

std::vector<ParticleBirth::Table> ParticleBirth::BuildTables(const IFluidCore::VisualData& frame, TimeValue t) const
{
    std::vector<Table> tables;
    for (const Curve& c : kCurves) {
        // A curve that is off or whose channel the frame lacks is left out, not counted as weight
        // 0, which would wipe out the product in multiply mode.
        if (!pblock2->GetInt(c.enabledBy, 0) || !frame.GetChannel(c.channel))
            continue;
        Bezier curve;
        const int n = pblock2->Count(c.curve);
        float xmin = 0.0f, xmax = 0.0f;
        for (int i = 0; i < n; ++i) {
            // The points are read at the step's time, so an animated curve gives new tables at
            // each step.
            const Point3 p = pblock2->GetPoint3(c.curve, t, i);
            *curve.points.AddItem() = Bezier::Point{p.x, p.y};
            xmin = i == 0 ? p.x : std::min(xmin, p.x);
            xmax = i == 0 ? p.x : std::max(xmax, p.x);
        }
        // Points that share one x give the curve's value there everywhere.
        Table table{c.channel, xmin, xmax > xmin ? float(kTableSize - 1) / (xmax - xmin) : 0.0f,
                    std::vector<float>(kTableSize)};
        // Samples are evenly spaced with both ends included: entry 0 is the curve at xmin and the
        // last entry the curve at xmax.
        for (int k = 0; k < kTableSize; ++k)
            table.weights[size_t(k)] = curve.Eval(xmin + (xmax - xmin) * float(k) / float(kTableSize - 1));
        tables.push_back(std::move(table));
    }
    return tables;
}

std::vector<Point3> ParticleBirth::DrawBirths(const fluidtool::StepFrame& step, const std::vector<Table>& tables,
                                              float rateNow, RandGenerator& random) const
{
    const int mode = pblock2->GetInt(combine, 0);
    std::vector<const float*> values;
    // Runs parallel to the tables. BuildTables kept only channels that this same frame returned,
    // so the pointers are not null.
    for (const Table& table : tables)
        values.push_back(step.frame->GetChannel(table.channel));
    const IntPoint size = step.frame->gridSize;
    std::vector<Point3> births;
    // Advances with the innermost loop, so the channels are read with x running fastest, then y,
    // then z.
    size_t cell = 0;
    for (int k = 0; k < size.z; ++k)
        for (int j = 0; j < size.y; ++j)
            for (int i = 0; i < size.x; ++i, ++cell) {
                // The neutral start of each mode: 1 for a product, 0 for a sum or a maximum. With
                // no tables at all, multiply therefore gives every cell the full rate while the
                // other modes give no births.
                float p = mode == kMultiply ? 1.0f : 0.0f;
                for (size_t c = 0; c < tables.size(); ++c) {
                    const float w = tables[c].Weight(values[c][cell]);
                    // A sum may exceed 1, which only raises the chance, as a cell bears one
                    // particle per step at most.
                    p = mode == kAdd ? p + w : mode == kMultiply ? p * w : std::max(p, w);
                }
                // With a weight of 0.5 and a rate of 0.01 the chance is 0.005, about one cell in
                // 200. Equality counts as no birth, so a chance of 0 stays barren even when the
                // draw is 0. Each cell uses one draw, whatever its weight, so the visiting order
                // is part of what a seed reproduces.
                if (p * rateNow <= random.Rand01())
                    continue;
                // Drawn in separate declarators because the order in which function arguments are
                // evaluated is unspecified, and the result would then vary between compilers. Each
                // offset lies between -1 and 1, so a particle can land up to one cell away along
                // each axis.
                const float a = random.Rand11(), b = random.Rand11(), c = random.Rand11();
                births.push_back(step.gridToWorld.PointTransform(Point3(float(i) + a, float(j) + b, float(k) + c)));
            }
    return births;
}

bool ParticleBirth::Proceed(IObject* container, PreciseTimeValue startTime, PreciseTimeValue& endTime, Object* system,
                            INode*)
{
    using namespace pfchannel;
    // The default rate of 100 becomes 0.01, the chance per step of a cell whose combined weight is
    // 1.
    float rateNow = pblock2->GetFloat(rate, endTime.tick) / 10000.0f;
    const int frame = fluidtool::FrameOf(endTime.tick);
    // Having nothing to do counts as success and returns true; false is kept for a missing
    // interface, frame or channel.
    if (rateNow < 1e-12f || frame < pblock2->GetInt(start, 0) || frame > pblock2->GetInt(stop, 0))
        return true;
    auto* generated =
        system ? static_cast<IParticleObjectExt*>(system->GetInterface(PARTICLEOBJECTEXT_INTERFACE)) : nullptr;
    auto* pfSystem = system ? static_cast<IPFSystem*>(system->GetInterface(PFSYSTEM_INTERFACE)) : nullptr;
    if (!generated || !pfSystem)
        return false;
    const int bornSoFar = generated->NumParticlesGenerated();
    const float multiplier = pfSystem->GetMultiplier(startTime.tick);
    if (bornSoFar >= pfSystem->GetBornAllowance() || multiplier <= 0.0f)
        return true;
    // The system's multiplier scales the chance, not the count: at 2, a rate of 0.01 becomes 0.02.
    rateNow *= multiplier;

    fluidtool::StepFrame step;
    RandGenerator* random = randomLinker_.GetRandGenerator(container);
    auto* channels =
        container ? static_cast<IChannelContainer*>(container->GetInterface(CHANNELCONTAINER_INTERFACE)) : nullptr;
    // A null container leaves the channels null and ends here, so the code below can use the
    // container unchecked.
    if (!fluidtool::FindStepFrame(*pblock2, endTime.tick, step) || !random || !channels)
        return false;
    // The selection channel is requested only when the system has selected particles; otherwise
    // its pointer stays null and the loop skips it.
    const bool selecting = pfSystem->NumParticlesSelected() > 0;
    bool unused = false;
    const Interface_ID none{0, 0};
    if (!channels->EnsureInterface(Write(kNew), DataClass(kNewClass), none, this, unused) ||
        !channels->EnsureInterface(Write(kID), DataClass(kIDClass), none, this, unused) ||
        !channels->EnsureInterface(Write(kTime), DataClass(kTimeClass), Read(kTime), this, unused) ||
        !channels->EnsureInterface(Write(kBirthTime), DataClass(kTimeClass), Read(kBirthTime), this, unused) ||
        !channels->EnsureInterface(Write(kPosition), DataClass(kPoint3Class), Read(kPosition), this, unused) ||
        (selecting &&
         !channels->EnsureInterface(Write(kSelection), DataClass(kBoolClass), Read(kSelection), this, unused)))
        return false;
    auto* amountR = static_cast<IParticleChannelAmountR*>(container->GetInterface(Read(kAmount)));
    auto* amountW = static_cast<IParticleChannelAmountW*>(container->GetInterface(Write(kAmount)));
    auto* isNew = static_cast<IParticleChannelW<bool>*>(container->GetInterface(Write(kNew)));
    auto* ids = static_cast<IParticleChannelW<ParticleID>*>(container->GetInterface(Write(kID)));
    auto* times = static_cast<IParticleChannelW<PreciseTimeValue>*>(container->GetInterface(Write(kTime)));
    auto* births = static_cast<IParticleChannelW<PreciseTimeValue>*>(container->GetInterface(Write(kBirthTime)));
    auto* positions = static_cast<IParticleChannelW<Point3>*>(container->GetInterface(Write(kPosition)));
    auto* selection =
        selecting ? static_cast<IParticleChannelW<bool>*>(container->GetInterface(Write(kSelection))) : nullptr;
    // The amount channels were not among those ensured above, so these pointers are tested before
    // anything is appended.
    if (!amountR || !amountW || !isNew || !ids || !times || !births || !positions || (selecting && !selection))
        return false;

    const std::vector<Point3> born = DrawBirths(step, BuildTables(*step.frame, endTime.tick), rateNow, *random);
    // The count must be read before AppendNum, since it is the index of the first new particle.
    const int first = amountR->Count(), n = int(born.size());
    if (!amountW->AppendNum(n))
        return false;
    const double from = startTime.Ticks(), length = endTime.Ticks() - from;
    for (int m = 0; m < n; ++m) {
        const int index = first + m, number = bornSoFar + m;
        // A birth falls on a random whole tick of the step: from 1600 with a length of 160, a draw
        // of 0.25 gives 1640. The particle's own time starts at the same tick.
        const PreciseTimeValue t{TimeValue(std::lround(double(random->Rand01()) * length + from)), 0.0f};
        isNew->SetValue(index, true);
        times->SetValue(index, t);
        births->SetValue(index, t);
        // The first value divides the running number by the multiplier, rounding halves up. At a
        // multiplier of 2, numbers 0 to 3 give 0, 1, 1, 2, so particles may share it, while the
        // second value differs for each.
        ids->SetValue(index, {int(std::floor(double(number) / multiplier + 0.5)), number});
        positions->SetValue(index, born[size_t(m)]);
        if (selection)
            selection->SetValue(index, pfSystem->IsParticleSelected(number));
    }
    return true;
}
