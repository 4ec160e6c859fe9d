#pragma once

// One variable of the engine's table. Every text is terminated and holds at
// most 1023 bytes.
struct VariableRecord {
    static constexpr int kTextSize = 1024;

    char name[kTextSize] = {};
    char value[kTextSize] = {};
    char rawText[kTextSize] = {};  // the unexpanded text of a recalculated value
    char defaultValue[kTextSize] = {};
    unsigned char recalculate = 0;
};
