#pragma once

#include <cstdio>

#include "installer/engine/util/Table.h"

// The lines of a text file, without their line ends.
class TextLines {
public:
    TextLines() = default;
    ~TextLines() { Free(); }
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;

    // Replaces the lines by the file's; a line longer than 4095 bytes
    // becomes several.
    void Read(FILE* file);
    // Every line followed by "\n"; false when a write failed.
    bool Write(FILE* file) const;

    int Count() const { return lines.Count(); }
    const char* At(int index) const { return *lines.At(index); }
    // Out-of-range indexes do nothing; a null text gives an empty line.
    void Remove(int index);
    void Insert(int index, const char* text);  // 0..count
    void Append(const char* text) { Insert(Count(), text); }
    void Replace(int index, const char* text);
    void Free();

private:
    InstallerUtils::Table<char*, 100> lines{100};
};
