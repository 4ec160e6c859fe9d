/*
 * Turns a three-click mouse gesture into a box-shaped grid and writes its cell counts into the
 * simulator's parameters. The first click fixes a corner, moves then size the base until the
 * second click, and later moves size the height until the third click ends the creation. The click
 * counter selects the phase, so it must return to 0 on finish and on abort, or the next creation
 * would start midway.
 */
#include <cmath>

#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/ViewExp.h"

namespace {

// One creation at a time: the state outlives the callback's simulator.
Point3 firstCorner;
IPoint2 lastBaseMouse;
Point3 baseCentre;

int CellsAlong(float length, float cellSize)
{
    // The negated test also rejects NaN. Otherwise the count is rounded: length -23 with cells of
    // 5 gives 4.6, hence 5 cells.
    if (!(cellSize > 0))
        return 0;
    return static_cast<int>(std::lround(std::fabs(length) / cellSize));
}

}  // namespace

int CSimulator::CMCB::counter = 0;

int CSimulator::CMCB::proc(ViewExp* view, int message, int, int, IPoint2 mouse, Matrix3& matrix)
{
    if (!view || !simulator || !simulator->SimPB())
        return CREATE_ABORT;
    IParamBlock2& sim = *simulator->SimPB();
    switch (message) {
    case MOUSE_POINT: {
        int c = counter++;
        if (c == 0) {
            IPoint2 snapped;
            firstCorner = view->SnapPoint(mouse, snapped, nullptr, 0);
            matrix.SetTrans(firstCorner);
            return CREATE_CONTINUE;
        }
        if (c == 1)
            return CREATE_CONTINUE;
        counter = 0;
        return CREATE_STOP;
    }
    case MOUSE_MOVE: {
        float cellSize = sim.GetFloat(simpb::cellsz, 0);
        if (counter == 2) {
            float h = std::fabs(view->GetCPDisp(baseCentre, Point3(0, 0, 1), lastBaseMouse, mouse));
            sim.SetValue(simpb::zc, 0, CellsAlong(h, cellSize));
        } else if (counter == 1) {
            // The last move before the second click becomes the zero point of the height drag.
            lastBaseMouse = mouse;
            Point3 corner = view->GetPointOnCP(mouse);
            corner.z = firstCorner.z;
            baseCentre = (firstCorner + corner) * 0.5f;
            sim.SetValue(simpb::xc, 0, CellsAlong(corner.x - firstCorner.x, cellSize));
            sim.SetValue(simpb::yc, 0, CellsAlong(corner.y - firstCorner.y, cellSize));
            matrix.SetTrans(baseCentre);
        }
        return CREATE_CONTINUE;
    }
    case MOUSE_ABORT: counter = 0; return CREATE_ABORT;
    default: return CREATE_CONTINUE;
    }
}
