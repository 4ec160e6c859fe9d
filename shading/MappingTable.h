#pragma once

// The volume shader's lookup tables (emission, diffuse and opacity): each
// has kMappingTableSize entries, entry i for the mapped value
// i / kMappingTableSize.
constexpr int kMappingTableSize = 8000;

// The entry of a mapped value: the value times the size, rounded to the
// nearest entry and clamped to the table. Negative values and NaN read the
// first entry.
inline int MappingTableIndex(float v)
{
    const float x = float(kMappingTableSize) * v;
    if (!(x > 0.0f))
        return 0;
    if (x >= float(kMappingTableSize - 1))
        return kMappingTableSize - 1;
    return int(x + 0.5f);
}
