// Walls: a side of the grid closed by one layer of solid marks on its face
// cells. The wall mask is the record of which sides are closed; the marks
// follow it.
#include "foundation/Log.h"
#include "solver/FluidCore.h"
#include "solver/WallType.h"

namespace {

// Calls visit(cell) for every cell of the face of side s.
template <typename Visit>
void ForEachFaceCell(const CFluidCore& core, int side, Visit visit)
{
    const int axis = side % 3;
    const int size[3] = {core.gridSize.x, core.gridSize.y, core.gridSize.z};
    const int fixed = side < 3 ? 0 : size[axis] - 1;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    int p[3];
    p[axis] = fixed;
    for (p[v] = 0; p[v] < size[v]; ++p[v]) {
        for (p[u] = 0; p[u] < size[u]; ++p[u])
            visit((p[2] * size[1] + p[1]) * size[0] + p[0]);
    }
}

void MarkBorder(CFluidCore& core, int side, int cell)
{
    CFluidCore::CELL& c = core.cells[cell];
    c.neighbours |= CFluidCore::CELL::BorderBit(side);
    c.solid &= uint16_t(~CFluidCore::CELL::kNeighbourhoodUnchanged);
    const int size[3] = {core.gridSize.x, core.gridSize.y, core.gridSize.z};
    if (size[side % 3] == 1)
        c.neighbours &= uint16_t(~CFluidCore::CELL::OpenBit(side));
}

}  // namespace

void CFluidCore::SetWall(int side, int type)
{
    if (side < 0 || side > 5 || type < WallType::kClose || type > WallType::kOpen) {
        LogPrintf("SetWall: side %d, type %d ignored\n", side, type);
        return;
    }
    const uint32_t bit = 1u << side;
    if (type == WallType::kClose) {
        if ((params.wallMask & bit) != 0)
            return;
        params.wallMask |= bit;
    } else if (type == WallType::kOpen) {
        if ((params.wallMask & bit) == 0)
            return;
        params.wallMask &= ~bit;
    }
    if (cells == nullptr || CellCount() == 0)
        return;
    ForEachFaceCell(*this, side, [&](int cell) {
        if (type == WallType::kMarkBorder)
            MarkBorder(*this, side, cell);
        else if (type == WallType::kClose)
            AddSolidMark(cell);
        else
            RemoveSolidMark(cell);
    });
}
