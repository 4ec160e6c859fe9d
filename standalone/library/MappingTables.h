#pragma once

#include "foundation/Color.h"
#include "shading/KindralParams.h"
#include "standalone/library/ParameterStore.h"

namespace GlimraUtils {
class ProgressCallback;
}

namespace Kindral {

// The volume shader's three lookup tables, each kMappingTableSize entries
// (shading/MappingTable.h), indexed by a mapped value times the size.
using ::kMappingTableSize;

// Each table with the range of grid values it covers: entry i holds the
// mapping of KindralParams::TableValue(range, i), the value the shader maps
// to it.
struct MappingTables {
    GlimraUtils::Color* emission = nullptr;
    GlimraUtils::Color* diffuse = nullptr;
    float* transparency = nullptr;  // ln of the transparency, times "tmult"
    KindralParams::Range emissionRange{0.0f, 1.0f};
    KindralParams::Range diffuseRange{0.0f, 1.0f};
    KindralParams::Range transparencyRange{0.0f, 1.0f};
};

// Fills every entry of the three tables from a simulator's parameters at
// the render time t: from the plain lists "ecolor", "dcolor" and "transp"
// when given, else from their ramps, whose positions are grid values over
// the tables' ranges ("normalized_positions" 0) or fractions of them (1).
// A list shorter than a table repeats its last value to the end; a longer
// one is cut, with a warning through progress (which may be null).
// singleSample is the simulator's single-sample mode, which keeps emission
// at full strength.
void FillMappingTables(const ParameterStore& params, double t, bool singleSample, const MappingTables& tables,
                       GlimraUtils::ProgressCallback* progress);

}  // namespace Kindral
