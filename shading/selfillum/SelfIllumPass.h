#pragma once

#include <string>

// The progress caption of a self-illumination pass with `sources` light
// sources.
std::string SelfIllumProgressText(int sources);
