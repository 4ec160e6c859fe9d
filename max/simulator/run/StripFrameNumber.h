#pragma once

#include <string>

// The sequence prefix of a cache file name: "/sim/smoke_0042.ylk" gives
// "/sim/smoke". Only the file name is searched, from its end: the first "_"
// before the extension whose following text reads as a number ends the
// prefix. A name without extension or without a number is kept whole.
std::string StripFrameNumber(const std::string& path);
