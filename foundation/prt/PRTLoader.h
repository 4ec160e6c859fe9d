#pragma once

#include <cstdint>

#include "foundation/iArray.h"
#include "foundation/prt/PrtFormat.h"

// The particles of one PRT file in memory, for readers that ask for the
// float values of single particles. Empty until a Load succeeds; every Load
// discards what was there, so a failed one leaves it empty.
class PRTLoader {
public:
    PRTLoader() = default;
    PRTLoader(const PRTLoader&) = delete;
    PRTLoader& operator=(const PRTLoader&) = delete;
    ~PRTLoader() { Clear(); }

    // Reads the file at a UTF-16 path through PrtIO::ReadPRT; 1 when it was
    // read, 0 (the loader empty) otherwise, also for a null path.
    int Load(const char16_t* widePath);

    // Copies the float32 values of a particle's channel to out, at most
    // capacity of them (the channel's arity when that is smaller); 1 when
    // copied, 0 for channel index -1 (or any index without a channel), a
    // channel that is not float32, or a particle outside the file.
    int GetFloats(int channelIndex, int64_t particle, float* out, int capacity) const;

    void Clear();

    int32_t recordSize = 0;
    char* data = nullptr;  // particleCount x recordSize bytes, owned
    int64_t particleCount = 0;
    // Index of the first definition of that exact name, -1 when none has it.
    int32_t positionIndex = -1;
    int32_t velocityIndex = -1;
    int32_t ageIndex = -1;
    int32_t sizeIndex = -1;
    iArray<PrtIO::PRTChannelDefinition> definitions{0, 4};

private:
    int32_t FindChannel(const char* name) const;
};
