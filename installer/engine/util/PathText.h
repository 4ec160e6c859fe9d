#pragma once

// In-place edits of path texts. Both '/' and '\' count as separators.

// Every separator becomes separator ('\' when it is 0), then runs collapse.
void NormalizeSeparators(char* text, char separator);

// Of every run of separators, mixed or not, only the last one stays: a//b\\c
// becomes a/b\c.
void CollapseSeparators(char* text);

// Cleans a path a user typed: white space at both ends goes, '/' becomes '\',
// runs collapse, and blanks, then tabs, just before a '\' go:
// "  C:/Program Files //X  " becomes "C:\Program Files\X".
void NormalizePath(char* text);

// After each copied lead character, the characters that follow it and equal
// follow are dropped (follow 0: the lead character itself; lead 0: every
// character drops its own repetitions). fromEnd works from the end of the
// text backwards, the result still starting at text. Returns the bytes
// removed, -1 for a null text.
int SqueezeRepeats(char* text, char lead, char follow, bool fromEnd);
