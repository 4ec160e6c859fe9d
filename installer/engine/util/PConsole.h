#pragma once

#include "installer/engine/util/PFileStream.h"

// Abstract text console that LogLine writes through.
class PConsole {
public:
    enum PrefixFlags { kLineNumbers = 1, kTimeStamps = 2 };

    virtual ~PConsole() = default;
    virtual int Open(const char* /*path*/, int /*mode*/) { return -1; }
    virtual int Close() { return -1; }
    virtual void WriteText(const char* text, int length) = 0;
    // Sends what was written on to its file: false when any of it did not
    // get there. A console that keeps no file has nothing to lose.
    virtual bool Flush() { return true; }

    int lineCounter = 0;
    int enabled = 1;
    int prefixFlags = kLineNumbers | kTimeStamps;
};

// A console writing to a file. A file that fails to open leaves the console
// dropping every write.
class PFileConsole : public PConsole {
public:
    PFileConsole() = default;
    ~PFileConsole() override;
    PFileConsole(const PFileConsole&) = delete;
    PFileConsole& operator=(const PFileConsole&) = delete;

    // Mode 0 creates or truncates the file, mode 1 appends.
    int Open(const char* path, int mode) override;
    // -1 in every case.
    int Close() override;
    void WriteText(const char* text, int length) override;

private:
    int flushAfterWrite = 0;
    PFileStream* stream = nullptr;
};
