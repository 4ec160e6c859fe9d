#pragma once

#include <cstdint>

// The six sweep directions -x, -y, -z, +x, +y, +z (numbered 0 to 5). Each
// has its sweep axis L with sign sigma and the cross axes M and O; its
// scratch layout puts L fastest, then M, then O, and its cross plane is
// indexed cM + nM * cO.
template <int D>
struct SweepAxes {
    static_assert(D >= 0 && D < 6);
    static constexpr int L = D % 3;
    static constexpr int M = L == 0 ? 1 : 0;
    static constexpr int O = L == 2 ? 1 : 2;
    static constexpr int32_t sigma = D < 3 ? -1 : 1;
};

// Cell coordinates or offsets read in a direction's roles: c[0] along L,
// c[1] along M, c[2] along O.
struct Roles {
    static constexpr int kL = 0;
    static constexpr int kM = 1;
    static constexpr int kO = 2;
    int32_t c[3];
};

inline int32_t SignOf(int32_t v) { return (v > 0) - (v < 0); }

// The quadrant stop bit of a row from the signs of its cross offsets; rows
// on the central cross test none.
inline uint16_t QuadrantStopBit(int32_t qM, int32_t qO)
{
    if (qM == 0 || qO == 0)
        return 0;
    if (qM > 0)
        return qO > 0 ? 0x1000 : 0x4000;
    return qO > 0 ? 0x2000 : 0x8000;
}

constexpr uint16_t kRunLengthMask = 0x0FFF;
constexpr uint16_t kQuadrantMarks = 0xF000;
