/*
 * Gives test fixtures a set of sample records, a folder for payload files, and helpers to open a
 * payload, look up a key and patch integers in raw bytes. It has no gtest base, so it can be mixed
 * in beside one.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "installer/engine/Installer.h"
#include "installer/engine/util/tests/TempFolder.h"
#include "tools/installer_pack/PayloadWriter.h"

// A few records of varied sizes, and a folder to write payloads into.
class PayloadFixture {
public:
    static std::vector<PackRecord> SampleRecords()
    {
        std::string noise(70000, '\0');
        // The fixed start value makes the noise the same on every run. The product wraps at 32
        // bits, and the top byte is taken because the low bits of such a generator repeat quickly.
        uint32_t x = 51;
        for (char& c : noise)
            c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        // The set includes an empty file, and AppIcon has a key unlike its file name, so a lookup
        // by file name would fail.
        return {{"install.xml", "install.xml", "<QuorvexInstallation/>\n"},
                {"AppIcon", "icon.png", noise},
                {"empty", "empty.txt", ""},
                {"readme.rtf", "readme.rtf", std::string(5000, 'r')}};
    }

    // Opens the bytes as a payload file at offset 0.
    int Open(Installer& engine, const std::string& bytes, const char* name = "payload.bin")
    {
        WriteBytes(folder.File(name), bytes);
        return engine.OpenPayload(folder.File(name).c_str(), 0, 0);
    }

    static std::string Lookup(Installer& engine, const char* key)
    {
        int64_t size = -1;
        unsigned char* data = nullptr;
        // Any failure becomes this text, which lets tests compare a single string; the code itself
        // is lost.
        if (engine.ReadPayloadFile(key, &size, &data, nullptr) != 0)
            return "<none>";
        std::string bytes(reinterpret_cast<char*>(data), size);
        delete[] data;
        return bytes;
    }

    // Copies in the machine's byte order and without a range check, so the four bytes must already
    // exist in the string. The same holds for GetI32.
    static void PutI32(std::string& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
    static int32_t GetI32(const std::string& bytes, size_t at)
    {
        int32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }

    TempFolder folder;
};
