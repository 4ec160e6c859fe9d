#pragma once

#include <cstdint>

#include "shading/RayData.h"

// An overflow block of the record stack.
struct RayDataBlock {
    static constexpr int kRecords = 16;
    CGlimraBridge::RayData records[kRecords];
    uint64_t spare = 0;
    RayDataBlock* older = nullptr;
};

// The interval records of one Shade call: 16 in place, then blocks of 16.
// Records never move once taken, so links into them stay valid while more
// are added; every block is freed with the stack.
class RayDataStack {
public:
    static constexpr int kInPlace = 16;

    RayDataStack() = default;
    RayDataStack(const RayDataStack&) = delete;
    RayDataStack& operator=(const RayDataStack&) = delete;
    ~RayDataStack();

    // The next unused record (its fields unset).
    CGlimraBridge::RayData* Take();
    // Makes a new empty block the newest.
    void PushBlock();
    int Blocks() const;

private:
    CGlimraBridge::RayData inPlace[kInPlace];
    int usedInPlace = 0;
    int usedInBlock = RayDataBlock::kRecords;  // the newest block counts as full until one exists
    RayDataBlock* newest = nullptr;
};
