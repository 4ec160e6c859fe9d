/*
 * Keeps the system unit, a unit type times a scale, and converts and formats lengths with it. The
 * type is an index into kUnits, so the rows must stay in the order of the UNITS_ constants.
 * unitLock guards type and scale as a pair, so a reader never gets one without the other.
 */
#include "platform/maxsdk/sdk/Units.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/maxsdk/sdk/Notify.h"

namespace {

struct UnitRow {
    double metres;
    const char* symbol;
};

constexpr UnitRow kUnits[] = {{0.0254, "\""}, {0.3048, "'"}, {1609.344, "mi"}, {0.001, "mm"},
                              {0.01, "cm"},   {1.0, "m"},    {1000.0, "km"}};
constexpr int kUnitCount = static_cast<int>(sizeof kUnits / sizeof kUnits[0]);

std::mutex unitLock;
int systemType = UNITS_INCHES;
float systemScale = 1.0f;

}  // namespace

// Tells how many units of the given type make one system unit. With the defaults and type 4, the
// cm row, that is 1 * 0.0254 / 0.01 = 2.54. An unknown type gives 0.
double GetMasterScale(int type)
{
    if (type < 0 || type >= kUnitCount)
        return 0;
    std::lock_guard lock(unitLock);
    return systemScale * kUnits[systemType].metres / kUnits[type].metres;
}

bool SetSystemUnitInfo(int type, float scale)
{
    if (type < 0 || type >= kUnitCount || !std::isfinite(scale) || scale <= 0)
        return false;
    {
        std::lock_guard lock(unitLock);
        // Setting the unit already in force succeeds without a notification.
        if (type == systemType && scale == systemScale)
            return true;
        systemType = type;
        systemScale = scale;
    }
    // Sent after the lock is released: a listener that asks for the unit would otherwise wait on a
    // mutex its own thread holds.
    BroadcastNotification(NOTIFY_UNITS_CHANGE);
    return true;
}

void GetSystemUnitInfo(int* type, float* scale)
{
    std::lock_guard lock(unitLock);
    if (type)
        *type = systemType;
    if (scale)
        *scale = systemScale;
}

std::wstring FormatUniverseValue(float value)
{
    if (!std::isfinite(value))
        return L"-";
    int type = UNITS_INCHES;
    float scale = 1;
    GetSystemUnitInfo(&type, &scale);
    char text[64];
    // The value counts system units, so the scale goes in first: 1.5 at a scale of 2 in cm gives
    // "3.000cm".
    std::snprintf(text, sizeof text, "%.3f%s", double(value) * scale, kUnits[type].symbol);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}
