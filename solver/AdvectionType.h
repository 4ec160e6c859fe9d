#pragma once

// The advection schemes the "advtype" setting selects
// (SolverParams::advectionType).
namespace AdvectionType {

constexpr int kClassic = 0;
// Classic, but a cell takes its new values only once its path has reached
// a whole cell.
constexpr int kSlowMoving = 1;
// Traces every cell forward and splats its content around the end point.
constexpr int kForwardTransfer = 2;
// Back-and-forth error compensation over an inverse-distance interpolation.
constexpr int kMultiPass = 3;

// The scheme a setting runs: any other value runs kClassic.
constexpr int Of(int setting)
{
    return setting >= kClassic && setting <= kMultiPass ? setting : kClassic;
}

}  // namespace AdvectionType
