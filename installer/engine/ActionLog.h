#pragma once

// The action log's line helpers. Lines end in CR LF; fields are separated
// by a TAB, and readers take a run of TABs as one separator.

// Removes white space (blanks, TABs, CR, LF, ...) from the end; returns text.
char* TrimTrailingSpace(char* text);
// The start of the field after the cursor's: past the next TAB run.
char* SkipLogField(char* cursor);
// Splits a trimmed "VAR<TAB>name<TAB>value" line in place; the value may be
// empty (its TAB trimmed away). False when the line is no such line.
bool SplitLogVariable(char* line, char** name, char** value);
// The value of the variable name in the log at path: 1, or 0 when the log,
// its variable section or the variable is missing.
int FindLogVariable(const char* path, const char* name, char* buffer, int capacity);
