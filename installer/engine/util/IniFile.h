#pragma once

// Edits another program's INI file: with key and value, sets the key in the
// section (before the line of insertBefore when given, the key's older
// lines then removed); with a null value, deletes the key's first line;
// with a null key, deletes the section's header and key lines. A missing
// file counts as empty. The file is replaced whole through a temporary
// file, so a failed write leaves it as it was. 1 when written, else 0.
int WriteIniValue(const char* path, const char* section, const char* key, const char* value,
                  const char* insertBefore = nullptr);

// With a null section, the names of all sections; with a null key, the keys
// of the section; else the key's value, or the default when it has none.
// Lists hold each name followed by a NUL. Returns the bytes placed with
// their terminators (0 when nothing was found), the buffer terminated.
int ReadIniValue(const char* path, const char* section, const char* key, const char* defaultValue, char* buffer,
                 int size);

// The line WriteIniValue would replace for the key: in the first section of
// that name (any letter case), the key exactly. 1 with its value in the
// buffer (an empty value too), 0 when there is none or the file cannot be
// read.
int FindIniKey(const char* path, const char* section, const char* key, char* buffer, int size);
