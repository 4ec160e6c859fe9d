/*
 * Works out the simulator's grid in its object space: how far it may grow, the box it fills, the
 * transform from object space to cells and the cell counts at the solver's resolution. The box and
 * the transform share the same cell counts, and the transform and the resolution share
 * ScaledCount, so their rounding agrees. With a worker present, its resolution scale changes the
 * cell counts while the box keeps its size.
 */
#include <algorithm>
#include <cmath>

#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"

namespace {

constexpr ParamID kNegLimits[3] = {simpb::expxneg, simpb::expyneg, simpb::expzneg};
constexpr ParamID kPosLimits[3] = {simpb::expxpos, simpb::expypos, simpb::expzpos};

// n * factor rounded up to a whole cell; bounded so that a damaged factor
// cannot overflow the count.
int32_t ScaledCount(int n, float factor)
{
    // Examples: 64 cells at 0.33 give 21.12 and so 22, while 64 at 0.5 give exactly 32. The
    // negated test also sends a NaN product to 1, so the result lies between 1 and 2^30.
    float product = float(n) * factor;
    if (!(product >= 1.0f))
        return 1;
    product = std::min(product, float(1 << 30));
    auto count = static_cast<int32_t>(product);
    return float(count) < product ? count + 1 : count;
}

}  // namespace

void CSimulator::GetAdaptiveLimits(TimeValue t, int32_t limits[6])
{
    IParamBlock2* sim = SimPB();
    // The limits are zero unless both switches are on. The test for sim comes first, so the loop
    // below reads through it only when it is not null.
    const bool expanding = sim && sim->GetInt(simpb::adaptive, 0) != 0 && sim->GetInt(simpb::maxexp, 0) != 0;
    for (int a = 0; a < 3; ++a) {
        limits[a] = expanding ? sim->GetInt(kNegLimits[a], t) : 0;
        limits[a + 3] = expanding ? sim->GetInt(kPosLimits[a], t) : 0;
    }
}

void CSimulator::GetGridBox(TimeValue t, Box3* box, const int32_t* limits)
{
    const float s = SimPB() ? SimPB()->GetFloat(simpb::cellsz, 0) : 1.0f;
    const float nx = float(GetGridCellCount(0, t)), ny = float(GetGridCellCount(1, t)),
                nz = float(GetGridCellCount(2, t));
    const int32_t none[6] = {0, 0, 0, 0, 0, 0};
    const int32_t* l = limits ? limits : none;
    // Half counts are taken in float, so an odd grid stays centred: 5 cells of size 2 reach from
    // -5 to 5 in x. Null limits give the plain grid without growth.
    box->pmin = Point3((-nx / 2 - float(l[0])) * s, (-ny / 2 - float(l[1])) * s, -float(l[2]) * s);
    box->pmax = Point3((nx / 2 + float(l[3])) * s, (ny / 2 + float(l[4])) * s, (nz + float(l[5])) * s);
}

void CSimulator::NodeExtender::ObjectToGridTM(Matrix3* out)
{
    CSimulator& simulator = owner_;
    Box3 box;
    simulator.GetGridBox(0, &box);
    const float factor = worker ? resolutionScale : 1.0f;
    const float lo[3] = {box.pmin.x, box.pmin.y, box.pmin.z};
    const float hi[3] = {box.pmax.x, box.pmax.y, box.pmax.z};
    float scale[3];
    for (int a = 0; a < 3; ++a) {
        const float extent = hi[a] - lo[a];
        const int32_t cells = ScaledCount(simulator.GetGridCellCount(a, 0), factor);
        // A cell size that is no size (a damaged scene) must not make the
        // transform infinite: such an axis keeps one cell per unit.
        scale[a] = extent > 0.0f && std::isfinite(extent) ? float(cells) / extent : 1.0f;
    }
    *out = Matrix3();
    out->SetRow(0, Point3(scale[0], 0, 0));
    out->SetRow(1, Point3(0, scale[1], 0));
    out->SetRow(2, Point3(0, 0, scale[2]));
    // Puts the box's lower corner at cell 0. With 10 cells of size 2 and a factor of 0.5, the box
    // runs from -10 to 10 and holds 5 cells: the scale is 0.25, the offset 2.5, and x = 10 lands
    // on 5.
    out->SetRow(3, Point3(-lo[0] * scale[0], -lo[1] * scale[1], -lo[2] * scale[2]));
}

int CSimulator::NodeExtender::GetGridResolution(int32_t out[3], TimeValue t)
{
    const float factor = worker ? resolutionScale : 1.0f;
    for (int a = 0; a < 3; ++a)
        out[a] = ScaledCount(owner_.GetGridCellCount(a, t), factor);
    return out[2];
}
