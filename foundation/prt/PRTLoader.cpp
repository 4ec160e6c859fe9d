/*
 * Loads a particle file into one block of fixed-size records and hands out float values by channel
 * and particle. Load clears the old contents, lets PrtIO::ReadPRT fill definitions and data, then
 * derives the record size and the indices of four named channels, which callers can pass to
 * GetFloats.
 */
#include "foundation/prt/PRTLoader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/Utf.h"
#include "foundation/prt/ReadPRT.h"

int PRTLoader::Load(const char16_t* widePath)
{
    Clear();
    if (widePath == nullptr)
        return 0;
    std::string path(size_t(Utf16ToUtf8(widePath, nullptr, 0)), '\0');
    Utf16ToUtf8(widePath, path.data(), int(path.size()) + 1);
    PrtIO::PRTHeader header;
    // On failure ReadPRT leaves data null and definitions empty, and particleCount is set only
    // afterwards, so returning here keeps the cleared state.
    if (!PrtIO::ReadPRT(path.c_str(), &header, &definitions, &data))
        return 0;
    particleCount = header.particleCount;
    int64_t size = 0;
    for (int c = 0; c < definitions.Count(); ++c)
        size += definitions[c].ByteSize();
    recordSize = int32_t(size);  // the reader refuses records beyond int32
    positionIndex = FindChannel("Position");
    velocityIndex = FindChannel("Velocity");
    sizeIndex = FindChannel("Size");
    ageIndex = FindChannel("Age");
    return 1;
}

int32_t PRTLoader::FindChannel(const char* name) const
{
    for (int c = 0; c < definitions.Count(); ++c)
        if (std::strcmp(definitions[c].name, name) == 0)
            return c;
    return -1;
}

int PRTLoader::GetFloats(int channelIndex, int64_t particle, float* out, int capacity) const
{
    if (channelIndex < 0 || channelIndex >= definitions.Count() || particle < 0 || particle >= particleCount)
        return 0;
    const PrtIO::PRTChannelDefinition& channel = definitions[channelIndex];
    if (channel.dataType != PrtIO::kFloat32)
        return 0;
    // An arity of 3 with capacity 2 copies two floats; a capacity of 0 or less copies none and
    // still returns 1.
    const int floats = std::clamp(channel.arity, 0, std::max(capacity, 0));
    // With 28-byte records, particle 2 and offset 12, the copy starts at byte 68.
    std::memcpy(out, data + particle * recordSize + channel.offset, size_t(floats) * sizeof(float));
    return 1;
}

void PRTLoader::Clear()
{
    delete[] data;
    data = nullptr;
    recordSize = 0;
    particleCount = 0;
    positionIndex = velocityIndex = ageIndex = sizeIndex = -1;
    definitions.Free();
}
