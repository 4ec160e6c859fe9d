/*
 * Resolves a setting's name to its table entry, then picks the block's getter by the entry's
 * declared type, so callers may ask for either number type.
 */
#include "max/simulator/params/SimPBReader.h"

#include <string>

#include "foundation/Log.h"

namespace {

bool IsWhole(ParamType2 type) { return type == TYPE_INT || type == TYPE_BOOL; }

}  // namespace

const ParamDef* SimPBReader::Find(const char* name) const
{
    const ParamBlockDesc2& table = *block.GetDesc();
    // Widens char by char, which is right for plain ASCII names only.
    const int index = table.NameToIndex(std::wstring(name, name + std::char_traits<char>::length(name)));
    if (index < 0 || index >= table.Count()) {
        LogPrintf("%s[0]=NOT FOUND\n", name);
        return nullptr;
    }
    return &table.ParamAt(index);
}

float SimPBReader::Float(const char* name, int32_t t)
{
    const ParamDef* def = Find(name);
    if (!def)
        return 0.0f;
    return IsWhole(def->type) ? float(block.GetInt(def->id, t)) : block.GetFloat(def->id, t);
}

int SimPBReader::Int(const char* name, int32_t t)
{
    const ParamDef* def = Find(name);
    if (!def)
        return 0;
    // A float setting is cut toward zero: 2.9 reads as 2.
    return IsWhole(def->type) ? block.GetInt(def->id, t) : int(block.GetFloat(def->id, t));
}

GlimraUtils::Vector SimPBReader::Point(const char* name, int32_t t)
{
    const ParamDef* def = Find(name);
    // A parameter of another type reads as the zero vector, without a log line.
    if (!def || def->type != TYPE_POINT3)
        return GlimraUtils::Vector(0.0f, 0.0f, 0.0f);
    const Point3 p = block.GetPoint3(def->id, t);
    return GlimraUtils::Vector(p.x, p.y, p.z);
}
