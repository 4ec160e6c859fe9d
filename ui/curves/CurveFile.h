#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Little-endian fields of the gradient (.grd) and diagram (.dgm) files.
static_assert(std::endian::native == std::endian::little, "fields are copied as they lie in the file");

// Reads fields from an open file whose size is known up front, so a count
// from the file can be checked against the bytes that are really there
// before anything is allocated for it.
class CurveFileReader {
public:
    explicit CurveFileReader(FILE* file);

    // Bytes from the current position to the end of the file.
    int64_t Remaining() const { return size - position; }
    bool ok() const { return good; }

    template <typename T>
    T Get()
    {
        T value{};
        unsigned char bytes[sizeof(T)];
        if (good && Remaining() >= int64_t(sizeof(T)) && std::fread(bytes, sizeof(T), 1, file) == 1) {
            std::memcpy(&value, bytes, sizeof(T));
            position += int64_t(sizeof(T));
        } else
            good = false;
        return value;
    }

private:
    FILE* file;
    int64_t size = 0;
    int64_t position = 0;
    bool good = true;
};

// Collects a file's fields in memory and writes them with one call.
class CurveFileWriter {
public:
    template <typename T>
    void Put(T value)
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }

    // Creates (or replaces) the file; false when it cannot be fully written.
    bool WriteTo(const char* path) const;

private:
    std::vector<unsigned char> bytes;
};
