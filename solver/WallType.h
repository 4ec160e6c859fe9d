#pragma once

// The wall types of IFluidCore::SetWall.
namespace WallType {

// Closes the side: its face cells take a solid mark, once.
constexpr int kClose = 12;
// Marks the side's face cells as border cells; the wall stays as it is.
constexpr int kMarkBorder = 13;
// Opens a closed side: its face cells lose the wall's solid mark.
constexpr int kOpen = 14;

}  // namespace WallType
