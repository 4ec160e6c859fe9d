#include "shading/RayDataStack.h"

RayDataStack::~RayDataStack()
{
    // Freed in a loop, not by recursion: a long chain must not exhaust the stack.
    while (newest) {
        RayDataBlock* older = newest->older;
        delete newest;
        newest = older;
    }
}

CGlimraBridge::RayData* RayDataStack::Take()
{
    if (usedInPlace < kInPlace)
        return &inPlace[usedInPlace++];
    if (usedInBlock >= RayDataBlock::kRecords)
        PushBlock();
    return &newest->records[usedInBlock++];
}

void RayDataStack::PushBlock()
{
    RayDataBlock* block = new RayDataBlock;
    block->older = newest;
    newest = block;
    usedInBlock = 0;
}

int RayDataStack::Blocks() const
{
    int n = 0;
    for (const RayDataBlock* b = newest; b; b = b->older)
        ++n;
    return n;
}
