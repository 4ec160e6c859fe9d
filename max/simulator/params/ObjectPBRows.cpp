/*
 * Declares the table of per-object settings, giving each parameter its type, its control and, for
 * the numbers, its range; ParamBlocks.cpp builds the object block from it.
 */
#include "max/simulator/params/ParamBlocks.h"

#include "max/simulator/panels/SimulatorStrings.h"
#include "max/simulator/params/ParamRow.h"

// In declaration order, which is each parameter's index in its block.
std::vector<ParamDef> ObjectPBRows(const ParamAccessors&)
{
    // That block has no dialog maps, so every control here names kNoMap. No row uses an accessor,
    // which is why the argument has no name.
    return {
        Row(objectpb::clear_inside, L"a", TYPE_BOOL).CheckBox(kNoMap, 1080, L"Clear inside"),
        Row(objectpb::solid, L"a", TYPE_BOOL).CheckBox(kNoMap, 1082, L"Solid object"),
        Row(objectpb::deformable, L"a", TYPE_BOOL).CheckBox(kNoMap, 1081, L"Animated vertices"),
        Row(objectpb::vel_mult, L"a", TYPE_FLOAT).Range(-1000.0f, 1000.0f).Spinner(kNoMap, EDITTYPE_FLOAT, {1210, 1211}, L"Velocity multiplier"),
        Row(objectpb::attract, L"a", TYPE_FLOAT).Range(0.0f, 1000.0f).Spinner(kNoMap, EDITTYPE_FLOAT, {1212, 1213}, L"Attract liquid and smoke"),
        Row(objectpb::voxels, L"VOXELS", TYPE_INT).List(kNoMap, 1248, {IDS_CIRCUMSCRIBED, IDS_CENTER, IDS_INSCRIBED, IDS_DEFAULT}),
    };
}
