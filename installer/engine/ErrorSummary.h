#pragma once

#include <string>
#include <vector>

class InstallerUI;

// The error lines of a run, shown at its end. Each line is cut to 1559
// bytes.
class ErrorSummary {
public:
    static constexpr size_t kLineCapacity = 1559;

    // Nothing for a null text.
    void Add(const char* text);
    // The heading (when given), then every line, into the details list.
    void Show(InstallerUI* ui, const char* heading) const;
    int Count() const { return static_cast<int>(lines.size()); }
    const std::string& Line(int index) const { return lines.at(static_cast<size_t>(index)); }

private:
    std::vector<std::string> lines;
};
