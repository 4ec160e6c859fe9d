// Box blur of cell values: four passes of a running box filter along each
// axis in turn, a cheap Gaussian-like smoothing whose cost does not grow with
// the radius.
#include "solver/stages/BoxBlur.h"

#include <array>
#include <utility>
#include <vector>

#include "solver/FluidCore.h"
#include "solver/stages/StageHelpers.h"

namespace {

constexpr int kBoxPasses = 4;

// Four box passes of radius r over one row of n values. On a non-wrapping
// axis the row sits between r zeros on either side; what spreads into those
// margins in one pass comes back in the next, and the margins are dropped at
// the end.
class RowFilter {
public:
    RowFilter(int n, int radius, bool wrap)
        : n(n), r(radius), wrap(wrap), margin(wrap ? 0 : radius), m(n + 2 * margin), a(size_t(m)), b(size_t(m))
    {
    }

    // The row's n values: filled by the caller, filtered in place by Apply.
    float* Row() { return a.data() + margin; }

    void Apply()
    {
        std::fill(a.begin(), a.begin() + margin, 0.0f);
        std::fill(a.end() - margin, a.end(), 0.0f);
        float* from = a.data();
        float* to = b.data();
        for (int pass = 0; pass < kBoxPasses; ++pass) {
            if (wrap)
                PassWrapping(from, to);
            else
                PassWithMargins(from, to);
            std::swap(from, to);
        }
        // An even number of passes ends in a.
    }

private:
    float Scale() const { return 1.0f / float(2 * r + 1); }

    void PassWithMargins(const float* from, float* to) const
    {
        const float scale = Scale();
        float sum = 0.0f;
        for (int i = 0; i <= r; ++i)
            sum += from[i];
        for (int j = 0; j < m; ++j) {
            to[j] = sum * scale;
            if (j + r + 1 < m)
                sum += from[j + r + 1];
            if (j - r >= 0)
                sum -= from[j - r];
        }
    }

    void PassWrapping(const float* from, float* to) const
    {
        const float scale = Scale();
        float sum = 0.0f;
        for (int i = 0; i <= r; ++i)
            sum += from[i];
        for (int i = 1; i <= r; ++i)
            sum += from[n - i];
        for (int j = 0; j < n; ++j) {
            to[j] = sum * scale;
            int ahead = j + r + 1;
            if (ahead >= n)
                ahead -= n;
            sum += from[ahead];
            int behind = j - r;
            if (behind < 0)
                behind += n;
            sum -= from[behind];
        }
    }

    const int n;
    const int r;
    const bool wrap;
    const int margin;
    const int m;
    std::vector<float> a;
    std::vector<float> b;
};

using CellField = float CFluidCore::CELL::*;

// The row filter over every row along axis of the groups (coordinates on the
// next axis) dealt to the thread, on each of the given cell fields. The whole
// pass is skipped when the axis is shorter than twice the radius.
template <size_t N>
void FilterRows(CFluidCore& core, int thread, int radius, int axis, const std::array<CellField, N>& fields)
{
    const IntPoint& size = core.gridSize;
    if (axis < 0 || axis > 2 || core.cells == nullptr)
        return;
    const int n = size[axis];
    if (radius < 1 || n < 2 * radius)
        return;
    const int groupAxis = (axis + 1) % 3;
    const int thirdAxis = (axis + 2) % 3;
    const int groups = size[groupAxis];
    const int thirds = size[thirdAxis];
    const int32_t stride = AxisStride(size, axis);
    const int first = thread < 0 ? 0 : thread;
    const int step = thread < 0 ? 1 : core.ThreadCount();
    // Both sides of a wrapping axis are periodic; the negative one tells.
    RowFilter filter(n, radius, (core.params.wrapMask & (1 << axis)) != 0);
    float* row = filter.Row();
    for (int g = first; g < groups; g += step) {
        if (core.Stopped())
            return;
        for (int k = 0; k < thirds; ++k) {
            IntPoint start(0, 0, 0);
            start[groupAxis] = g;
            start[thirdAxis] = k;
            CFluidCore::CELL* rowCells = core.cells + start.LinearIndex(size);
            for (CellField field : fields) {
                for (int i = 0; i < n; ++i)
                    row[i] = rowCells[i * stride].*field;
                filter.Apply();
                for (int i = 0; i < n; ++i)
                    rowCells[i * stride].*field = row[i];
            }
        }
    }
}

}  // namespace

void BoxBlur(CFluidCore& core, int thread, int radius)
{
    BlurAxis(core, thread, radius, 0);
    if (StageBarrier(core, thread))
        return;
    BlurAxis(core, thread, radius, 1);
    if (StageBarrier(core, thread))
        return;
    BlurAxis(core, thread, radius, 2);
}

void BlurAxis(CFluidCore& core, int thread, int radius, int axis)
{
    FilterRows(core, thread, radius, axis, std::array<CellField, 1>{&CFluidCore::CELL::frameT});
}

void BlurVectorAxis(CFluidCore& core, int thread, int radius, int axis)
{
    FilterRows(core, thread, radius, axis,
               std::array<CellField, 3>{&CFluidCore::CELL::frameVx, &CFluidCore::CELL::frameVy,
                                        &CFluidCore::CELL::frameVz});
}
