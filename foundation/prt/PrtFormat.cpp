/*
 * Builds the fixed parts of a PRT file and answers questions about its codes. Record sizes rest on
 * DataTypeSize through ByteSize; the writer filters ids with IsWritableChannel, then takes the
 * table entry from MakeChannelDefinition and sets the offset itself.
 */
#include "foundation/prt/PrtFormat.h"

#include <cstring>

#include "foundation/cache/ParticleChannel.h"

namespace PrtIO {

int DataTypeSize(int32_t type)
{
    switch (type) {
    case kInt16:
    case kFloat16:
    case kUInt16:
        return 2;
    case kInt32:
    case kFloat32:
    case kUInt32:
        return 4;
    case kInt64:
    case kFloat64:
    case kUInt64:
        return 8;
    case kInt8:
    case kUInt8:
        return 1;
    default:
        return 0;
    }
}

PRTHeader MakeHeader(int64_t count)
{
    PRTHeader header{};
    std::memcpy(header.magic, kMagic, sizeof header.magic);
    header.headerLength = kHeaderLength;
    // These 27 bytes include the terminator; the other five of the field are already zero from the
    // initialization.
    std::memcpy(header.signature, kSignature, sizeof kSignature);
    header.version = kVersion;
    header.particleCount = count;
    return header;
}

bool IsWritableChannel(int id)
{
    constexpr uint64_t kWritable = 0x40F;  // position, velocity, size, age, id
    // The mask has bits 0 to 3 and 10 set, so id 10 passes and id 4 does not. The range test comes
    // first because shifting by a negative count or by 64 or more is undefined.
    return id >= 0 && id < 64 && ((kWritable >> id) & 1) != 0;
}

namespace {

PRTChannelDefinition Definition(const char* name, int32_t type, int32_t arity)
{
    PRTChannelDefinition definition{};
    // Copies at most 31 characters, so the last byte keeps its zero and the name stays terminated.
    std::strncpy(definition.name, name, sizeof definition.name - 1);
    definition.dataType = type;
    definition.arity = arity;
    return definition;
}

}  // namespace

PRTChannelDefinition MakeChannelDefinition(int id)
{
    switch (id) {
    case ParticleChannel::kPosition:
        return Definition("Position", kFloat32, 3);
    case ParticleChannel::kVelocity:
        return Definition("Velocity", kFloat32, 3);
    case ParticleChannel::kSize:
        return Definition("Size", kFloat32, 1);
    case ParticleChannel::kAge:
        return Definition("Age", kFloat32, 1);
    case ParticleChannel::kId:
        return Definition("ID", kUInt64, 1);
    default:
        return Definition("", kFloat32, 0);
    }
}

}  // namespace PrtIO
