#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

// The standard output of a shell command and its exit status.
struct ShellResult {
    int status;
    std::string out;
};

inline ShellResult Shell(const std::string& command)
{
    ShellResult r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string Hex(const unsigned char* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += std::string{kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
    return s;
}

// md5sum's digest of a file, in hexadecimal.
inline std::string Md5sum(const std::string& path)
{
    return Shell("md5sum '" + path + "'").out.substr(0, 32);
}
