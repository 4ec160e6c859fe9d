#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds the setup program's payload archive and the self-carrying program.
// Bytes travel in std::string.

struct PackRecord {
    std::string key;
    std::string name;
    std::string content;
};

// One stripe of a solid block: its length inflated and its zlib stream.
struct PackedStripe {
    int inflatedLength;
    std::string stream;
};

constexpr size_t kMaxNameLength = 299;
constexpr size_t kMaxKeyLength = 275;
constexpr const char* kUninstallerKey = "installationinstaller.exe";

// The file records (each stored whole, or as its own zlib stream) and the end record.
std::string RecordList(const std::vector<PackRecord>& records, bool compressed);
// A solid block of the given stripes, laid out after its table in order.
std::string SolidBlock(const std::vector<PackedStripe>& stripes);
// The records cut into n stripes of near-equal size (the later ones one byte
// longer where the size does not divide), each deflated on its own.
std::vector<PackedStripe> DeflateStripes(const std::string& records, int n);
// The outer header with the totals and the count of the records, then the
// body: solid with n stripes, or record by record when n is 0.
std::string Payload(const std::vector<PackRecord>& records, int stripes);
std::string OuterHeader(uint32_t fullTotal, uint32_t storedTotal, uint32_t recordCount);

// The program with its offset field patched to its own size, the payload and
// the "MD5SUM: " trailer; empty with error set when the field is not found
// exactly once.
std::string SelfCarryingProgram(const std::string& program, const std::string& payload, std::string* error);
// Where the offset text occurs in the program: its one position, or -1 when
// missing, -2 when it occurs more than once.
long long FindOffsetField(const std::string& program);
