#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "foundation/tests/FreshFolder.h"
#include "ui/curves/CIWnd.h"

namespace curvetest {

// Stands where the parent window will be: records every notification. It is
// bound to its control for its lifetime, so a control that outlives it never
// reports to a link that is gone.
class RecordingLink : public CIWnd::WindowLink {
public:
    explicit RecordingLink(CIWnd& control) : control(control) { control.SetWindowLink(this); }
    ~RecordingLink() override { control.SetWindowLink(nullptr); }
    RecordingLink(const RecordingLink&) = delete;
    RecordingLink& operator=(const RecordingLink&) = delete;

    int64_t Notify(int code, int64_t value) override
    {
        sent.emplace_back(code, value);
        return value;
    }
    void Invalidate(bool) override { ++repaints; }

    std::vector<std::pair<int, int64_t>> sent;
    int repaints = 0;

private:
    CIWnd& control;
};

// A private folder for files and the log, removed afterwards.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
    {
        dir = testsupport::FreshFolder(name);
        SetLogFilePath(Path("kindral.log"));
    }
    ~TempFolder()
    {
        SetLogFilePath("");
        std::filesystem::remove_all(dir);
    }

    std::string Path(const std::string& file) const { return (dir / file).string(); }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string Log() const { return Read(Path("kindral.log")); }

private:
    std::filesystem::path dir;
};

}  // namespace curvetest
