/*
 * Reads simulator parameters by name for callers that know neither the block nor the id. FindParam
 * turns the name into a block and an id, ReadOrMissing deals with a name that leads nowhere, and
 * each typed getter supplies the read. The value getters log what they return, or a not-found
 * line, so the log shows what was asked for. The count and the grid scale are returned without a
 * log line.
 */
#include <cinttypes>
#include <cmath>
#include <cstdint>

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamBlocks.h"

namespace {

// Rounds to the nearest tick, halves away from zero, so 2.5 becomes 3 where a plain cast would
// give 2.
TimeValue ToTime(double t) { return static_cast<TimeValue>(std::lround(static_cast<float>(t))); }

void LogNotFound(const wchar_t* name, int index)
{
    LogPrintf("%s[%d]=NOT FOUND\n", WideToUtf8(name).c_str(), index);
}

// read's value from the block that holds a parameter (it logs the value);
// missing, with a not-found line, where no block holds it.
template <class T, class Read>
T ReadOrMissing(IParamBlock2* block, const wchar_t* name, int index, T missing, Read read)
{
    // Covers both an unknown name and a known one whose block does not exist; the caller gets the
    // same answer for the two.
    if (!block) {
        LogNotFound(name, index);
        return missing;
    }
    return read(*block);
}

// The log prints pointers with %X, which takes an unsigned int, so a 64-bit address is cut to its
// low half. It serves to tell objects apart, not to find them.
unsigned Low32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu); }

}  // namespace

// Writes id only when a table has the name, so callers start it at 0. The first table with the
// name decides, even if its block is null; the later ones are then not tried.
IParamBlock2* CSimulator::FindParam(const wchar_t* name, ParamID& id) const
{
    if (!name)
        return nullptr;
    // The tables, not the blocks, are searched, in this order.
    const ParamBlockDesc2* tables[3] = {&::RendPB(), &::SimPB(), &::CommonPB()};
    // Has to keep the order of the tables, as one index serves both. The :: above picks the global
    // tables over the members of the same names, which return blocks.
    IParamBlock2* blocks[3] = {blocks_[kRendPBRef], blocks_[kSimPBRef], blocks_[kCommonPBRef]};
    for (int b = 0; b < 3; ++b) {
        int index = tables[b]->NameToIndex(name);
        if (index >= 0 && index < tables[b]->Count()) {
            id = tables[b]->ParamAt(index).id;
            return blocks[b];
        }
    }
    return nullptr;
}

int CSimulator::GetParamInt(const wchar_t* name, double time, int index)
{
    ParamID id = 0;
    return ReadOrMissing(FindParam(name, id), name, index, 0, [&](IParamBlock2& block) {
        int value = block.GetInt(id, ToTime(time), index);
        LogPrintf("%s[%d]=%d\n", WideToUtf8(name).c_str(), index, value);
        return value;
    });
}

float CSimulator::GetParamFloat(const wchar_t* name, double time, int index)
{
    ParamID id = 0;
    return ReadOrMissing(FindParam(name, id), name, index, 0.0f, [&](IParamBlock2& block) {
        float value = block.GetFloat(id, ToTime(time), index);
        LogPrintf("%s[%d]=%g\n", WideToUtf8(name).c_str(), index, value);
        return value;
    });
}

void CSimulator::GetParamPoint3(GlimraUtils::Vector& out, const wchar_t* name, double time, int index)
{
    ParamID id = 0;
    // The result is assigned on either path, so out becomes a zero vector when the parameter is
    // missing and never keeps its old content.
    out = ReadOrMissing(FindParam(name, id), name, index, GlimraUtils::Vector(0, 0, 0), [&](IParamBlock2& block) {
        Point3 p = block.GetPoint3(id, ToTime(time), index);
        LogPrintf("%s[%d]=%g\t%g\t%g\n", WideToUtf8(name).c_str(), index, p.x, p.y, p.z);
        return GlimraUtils::Vector(p.x, p.y, p.z);
    });
}

Texmap* CSimulator::GetParamMap(const wchar_t* name, double time, int index)
{
    ParamID id = 0;
    return ReadOrMissing(FindParam(name, id), name, index, static_cast<Texmap*>(nullptr), [&](IParamBlock2& block) {
        Texmap* map = block.GetTexmap(id, ToTime(time), index);
        LogPrintf("%s[%d]=%X\n", WideToUtf8(name).c_str(), index, Low32(map));
        return map;
    });
}

INode* CSimulator::GetParamNode(const wchar_t* name, double time, int index)
{
    ParamID id = 0;
    return ReadOrMissing(FindParam(name, id), name, index, static_cast<INode*>(nullptr), [&](IParamBlock2& block) {
        INode* node = block.GetINode(id, ToTime(time), index);
        LogPrintf("%s[%d]=%X\n", WideToUtf8(name).c_str(), index, Low32(node));
        return node;
    });
}

int CSimulator::GetParamCount(const wchar_t* name)
{
    ParamID id = 0;
    IParamBlock2* block = FindParam(name, id);
    return block ? block->Count(id) : 0;
}

// The host offers no time-valued core object here.
float CSimulator::GetCoreTimeValue(double) { return 1500.0f; }

// Gives the reciprocal of the mean length of the current frame's three grid axes: lengths 1, 2 and
// 3 sum to 6, and 3 / 6 is 0.5. Without a frame the scale is 1.
float CSimulator::GetGridScale()
{
    const KindralFrameData* frame = extender_->player.current;
    if (!frame)
        return 1.0f;
    const GlimraUtils::Matrix& m = frame->gridTransform.matrix;
    float sum = m.axis[0].Length() + m.axis[1].Length() + m.axis[2].Length();
    // A damaged frame with no axes has no cell size to speak of.
    if (!(sum > 0.0f) || !std::isfinite(sum))
        return 1.0f;
    return 3.0f / sum;
}
