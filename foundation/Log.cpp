#include "foundation/Log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/DebugOutput.h"

namespace {

// The file stays open between messages and is flushed after each one; it is
// reopened when the path changes, when a write failed, and when the path is
// set again after the file behind it was removed or replaced.
struct LogFile {
    std::mutex mutex;
    std::string path;      // guarded by mutex
    FILE* file = nullptr;  // open on path, guarded by mutex
    bool failing = false;  // a failure was reported and nothing written since; guarded by mutex

    void Close()
    {
        if (file != nullptr)
            std::fclose(file);
        file = nullptr;
    }

    // Whether the open handle still writes to the file the path names.
    bool HandleIsTheFileAtPath() const
    {
        struct stat atPath {};
        struct stat handle {};
        return file != nullptr && stat(path.c_str(), &atPath) == 0 && fstat(fileno(file), &handle) == 0 &&
               atPath.st_dev == handle.st_dev && atPath.st_ino == handle.st_ino;
    }

    bool Open()
    {
        if (file == nullptr && !path.empty()) {
            file = std::fopen(path.c_str(), "a");
            if (file == nullptr)
                Failed(errno);
        }
        return file != nullptr;
    }

    // The log cannot report on itself: standard error says why, once until
    // the file takes a message again. Not the debugger output, which nobody
    // may be reading: a lost log is the user's to know.
    void Failed(int error)
    {
        if (failing)
            return;
        failing = true;
        std::string text = "Log: cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO) + "\n";
        std::fputs(text.c_str(), stderr);
    }
};

// Created on first use, exactly once even when threads race, and never
// destroyed: objects torn down at exit may still log.
LogFile& TheLogFile()
{
    static LogFile* log = new LogFile;
    return *log;
}

void SendToDebugOutput(const char* fmt, va_list args)
{
    char message[1024];
    std::vsnprintf(message, sizeof message, fmt, args);
    WriteDebugOutput(message);
}

}  // namespace

void SetLogFilePath(const std::string& path)
{
    LogFile& log = TheLogFile();
    std::lock_guard lock(log.mutex);
    if (path == log.path && (log.file == nullptr || log.HandleIsTheFileAtPath()))
        return;
    log.Close();
    log.path = path;
    log.failing = false;
}

std::string LogFilePath()
{
    LogFile& log = TheLogFile();
    std::lock_guard lock(log.mutex);
    return log.path;
}

void LogPrintf(const char* fmt, ...)
{
    if (fmt == nullptr)
        return;
    LogFile& log = TheLogFile();
    std::lock_guard lock(log.mutex);
    va_list args;
    va_start(args, fmt);
    if (fmt[0] == '#') {
        va_list copy;
        va_copy(copy, args);
        SendToDebugOutput(fmt, copy);
        va_end(copy);
    }
    if (log.Open()) {
        errno = 0;
        int written = std::vfprintf(log.file, fmt[0] == '#' ? fmt + 1 : fmt, args);
        if (std::fflush(log.file) != 0 || written < 0) {
            log.Failed(errno);
            log.Close();
        } else {
            log.failing = false;
        }
    }
    va_end(args);
}
