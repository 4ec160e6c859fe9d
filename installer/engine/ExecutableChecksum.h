#pragma once

// 1 when the file ends in "MD5SUM: " and the MD5 of every byte before it.
int CheckExecutableChecksum(const char* path);
