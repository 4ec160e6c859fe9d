#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The PRT particle file ("Extensible Particle Format", version 1), as other
// particle tools read and write it. All numbers are little-endian:
//
//   PRTHeader (56 bytes), int32 reserved (4), int32 channel count,
//   int32 channel definition length (44), the channel definitions,
//   then one zlib stream of count x record-size bytes of particle records.
//
// A record holds every channel at its byte offset; the record size is the
// sum of the channels' byte sizes.
namespace PrtIO {

static_assert(std::endian::native == std::endian::little, "records are copied as the file stores them");

constexpr unsigned char kMagic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr char kSignature[] = "Extensible Particle Format";
constexpr int32_t kHeaderLength = 56;
constexpr int32_t kVersion = 1;
constexpr int32_t kReservedWord = 4;
constexpr int32_t kChannelDefinitionLength = 44;
constexpr int kChannelNameLength = 32;

// Data-type codes of the format.
enum DataType : int32_t {
    kInt16 = 0,
    kInt32 = 1,
    kInt64 = 2,
    kFloat16 = 3,
    kFloat32 = 4,
    kFloat64 = 5,
    kUInt16 = 6,
    kUInt32 = 7,
    kUInt64 = 8,
    kInt8 = 9,
    kUInt8 = 10,
};

// Bytes of one value of a type code; 0 for a code the format does not
// define, so such a channel occupies no bytes.
int DataTypeSize(int32_t type);

struct PRTHeader {
    unsigned char magic[8];
    int32_t headerLength;
    char signature[32];  // zero-padded
    int32_t version;
    int64_t particleCount;
};

struct PRTChannelDefinition {
    char name[kChannelNameLength];  // terminated and padded with zero bytes
    int32_t dataType;
    int32_t arity;   // values of the data type per particle
    int32_t offset;  // bytes from the start of a record

    // Data-type size x arity, in 64 bits: a read arity may be anything.
    int64_t ByteSize() const { return int64_t(DataTypeSize(dataType)) * arity; }
};

static_assert(sizeof(PRTHeader) == 56 && offsetof(PRTHeader, headerLength) == 8 &&
              offsetof(PRTHeader, signature) == 12 && offsetof(PRTHeader, version) == 44 &&
              offsetof(PRTHeader, particleCount) == 48);
static_assert(sizeof(PRTChannelDefinition) == 44 && offsetof(PRTChannelDefinition, dataType) == 32 &&
              offsetof(PRTChannelDefinition, arity) == 36 && offsetof(PRTChannelDefinition, offset) == 40);

// The header of a file of count particles, as this writer stores it.
PRTHeader MakeHeader(int64_t count);

// Whether the writer can store the ParticleChannel id: position, velocity,
// size, age and the particle id.
bool IsWritableChannel(int id);

// The definition of a writable ParticleChannel id (name, type, arity; the
// offset 0, for the writer to set). Any other id gives an empty name, type
// float32 and arity 0.
PRTChannelDefinition MakeChannelDefinition(int id);

}  // namespace PrtIO
