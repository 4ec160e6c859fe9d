/*
 * Sends console text to a file stream that each Open makes anew and Close deletes.
 */
#include "installer/engine/util/PConsole.h"

PFileConsole::~PFileConsole() { Close(); }

int PFileConsole::Open(const char* path, int mode)
{
    flushAfterWrite = 0;
    delete stream;
    stream = new PFileStream;
    return stream->OpenForWrite(path, static_cast<uint32_t>(mode));
}

int PFileConsole::Close()
{
    // A stream whose open failed still exists with a count of 0, so the count decides whether
    // there is a file to close.
    if (stream) {
        if (stream->OpenCount() > 0)
            stream->Close();
        delete stream;
        stream = nullptr;
    }
    return -1;
}

void PFileConsole::WriteText(const char* text, int length)
{
    if (!stream || stream->OpenCount() == 0)
        return;
    int written = 0;
    stream->Write(text, length, &written);
    if (flushAfterWrite)
        stream->Flush();
}
