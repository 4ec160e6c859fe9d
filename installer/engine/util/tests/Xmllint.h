#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

// libxml2's command-line tool, the outside judge of the XML reader and writer.
struct XmllintResult {
    int status;
    std::string out;
};

inline std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline XmllintResult Xmllint(const std::string& args)
{
    XmllintResult r{-1, ""};
    FILE* p = popen(("xmllint " + args + " 2>/dev/null").c_str(), "r");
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

// The string value of an XPath expression over the file.
inline std::string XPathString(const std::string& file, const std::string& expression)
{
    std::string out = Xmllint("--xpath " + ShellQuote(expression) + " " + ShellQuote(file)).out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}
