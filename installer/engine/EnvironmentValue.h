#pragma once

#include <string>

// The arithmetic of ';'-separated environment values (PATH and its kind),
// on texts of any length.

// current, ";" and value, every run of ';' then reduced to one.
std::string AppendedEnvironmentValue(const std::string& current, const std::string& value);
// value, ";" and current, as they are.
std::string InsertedEnvironmentValue(const std::string& current, const std::string& value);

// current without what an "ADD" record added: the whole ';'-separated
// elements equal to added (its own outer ';' ignored) together with one
// separator. An added text that ends in ';' was inserted, so its first
// occurrence goes; otherwise it was appended, and its last occurrence goes.
// False, current unchanged, when no such elements are there.
bool RemoveAddedEnvironmentValue(std::string* current, const std::string& added);
