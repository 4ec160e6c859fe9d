/*
 * Looks up named lists of vectors and converts one entry to the type asked for, ignoring the time.
 * The typed reads go through Find, which checks name and index and logs a miss, and they turn its
 * null into zero. GetParamCount searches the map itself, so asking for the length of an absent
 * list logs nothing.
 */
#include "shading/tests/KindralParamTable.h"

#include "foundation/FloatMath.h"
#include "foundation/Log.h"

using GlimraUtils::Vector;

void KindralParamTable::SetList(const std::wstring& name, const std::vector<float>& list)
{
    // The lookup creates the name if needed, so an empty list leaves it present with a count of 0.
    std::vector<Vector>& entries = values[name];
    entries.clear();
    for (float v : list)
        entries.emplace_back(v, 0.0f, 0.0f);
}

const Vector* KindralParamTable::Find(const wchar_t* name, int index) const
{
    auto found = name ? values.find(name) : values.end();
    // Negative indices are rejected before the cast, which would turn them into huge positive
    // ones.
    if (found == values.end() || index < 0 || size_t(index) >= found->second.size()) {
        LogPrintf("%ls[%d]=NOT FOUND\n", name ? name : L"", index);
        return nullptr;
    }
    return &found->second[size_t(index)];
}

int KindralParamTable::GetParamInt(const wchar_t* name, double, int index)
{
    const Vector* v = Find(name, index);
    return v ? RoundToInt(v->x) : 0;
}

float KindralParamTable::GetParamFloat(const wchar_t* name, double, int index)
{
    const Vector* v = Find(name, index);
    return v ? v->x : 0.0f;
}

void KindralParamTable::GetParamPoint3(Vector& out, const wchar_t* name, double, int index)
{
    const Vector* v = Find(name, index);
    out = v ? *v : Vector(0.0f, 0.0f, 0.0f);
}

int KindralParamTable::GetParamCount(const wchar_t* name)
{
    auto found = name ? values.find(name) : values.end();
    return found == values.end() ? 0 : int(found->second.size());
}
