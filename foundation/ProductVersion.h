#pragma once

// The product's version, as the programs' --version and the simulator's
// About rollout show it.
inline constexpr char kProductName[] = "Kindralis";
inline constexpr char kProductVersion[] = "2.2.0";
