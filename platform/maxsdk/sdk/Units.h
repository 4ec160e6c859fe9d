#pragma once

#include <string>

// Length units. The system unit is a count of one of them (one inch by
// default); scene values are in system units.
constexpr int UNITS_INCHES = 0, UNITS_FEET = 1, UNITS_MILES = 2, UNITS_MILLIMETERS = 3, UNITS_CENTIMETERS = 4,
              UNITS_METERS = 5, UNITS_KILOMETERS = 6;

// The length of one system unit in units of type; 0 for an unknown type.
double GetMasterScale(int type);
// The system unit: false, and nothing changes, for an unknown type or a
// scale that is not a positive finite number. A change is broadcast as
// NOTIFY_UNITS_CHANGE.
bool SetSystemUnitInfo(int type, float scale);
void GetSystemUnitInfo(int* type, float* scale);
// A length in system units as the host shows it: in the system unit's
// type with its symbol, "-" for a value that is not finite.
std::wstring FormatUniverseValue(float value);
