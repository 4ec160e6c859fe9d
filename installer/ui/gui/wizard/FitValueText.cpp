/*
 * Shortens a path or an option name until its measured width fits the room. Both kinds number
 * their candidates by how much text they keep, and Search picks one by halving and then bisecting.
 * This relies on a higher number never giving a narrower text.
 */
#include "installer/ui/gui/wizard/FitValueText.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kPathKind = 30;
constexpr int kOptionKind = 32;

int HalfUp(int n) { return (n + 1) / 2; }

// Halves k (rounding up) while the candidate is too wide, trying 1 last,
// then bisects between that k and min(2k, top): the widest candidate that
// fits, or the smallest one when none does.
int Search(int start, int top, const std::function<bool(int)>& tooWide)
{
    int k = start;
    while (k > 1 && tooWide(k))
        k = HalfUp(k);
    int lo = k;
    // The upper end is never measured: it was either found too wide while halving or is top, where
    // the candidate holds the entire text plus the dots.
    int hi = std::min(2 * lo, top);
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (tooWide(mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

std::string ShortPath(const std::string& full, int room, const std::function<int(const std::string&)>& measure)
{
    std::vector<size_t> after;  // position just after each separator
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] == '\\' || full[i] == '/')
            after.push_back(i + 1);
    const int d = static_cast<int>(after.size());
    // With so few separators there is no middle to drop, so the end is cut: "C:\Games" becomes
    // "C:\Ga...", then "C:\G...", down to the dots alone.
    if (d <= 2) {
        std::string text = full;
        if (text.size() < 3)
            return "...";
        text.replace(text.size() - 3, 3, "...");
        while (measure(text) > room && text.size() >= 4) {
            // The dots move one place left and the last character goes.
            text.erase(text.size() - 4, 1);
        }
        return text;
    }
    // q counts the folders kept. For "C:\A\B\C\D", d is 4, and q = 2 gives head 1 and tail
    // separator 2, hence "C:\A\...\C\D"; q = 1 gives "C:\A\...\D".
    auto candidate = [&](int q) {
        const int head = HalfUp(q);
        const int tailSeparator = d + head - q - 1;
        return full.substr(0, after[head]) + "..." + full.substr(after[tailSeparator] - 1);
    };
    const int q = Search(HalfUp(d - 1), d - 1, [&](int k) { return measure(candidate(k)) > room; });
    return candidate(q);
}

std::string ShortOption(const std::string& full, int room, const std::function<int(const std::string&)>& measure)
{
    // "Full install now" has cuts 0, 4, 12 and 16, so c is 3 and the search starts at 2 with "Full
    // install...". Cut 0 is not tried, as Search stays at 1 or above.
    std::vector<size_t> cuts{0};
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] == ' ')
            cuts.push_back(i);
    cuts.push_back(full.size());
    const int c = static_cast<int>(cuts.size()) - 1;
    auto candidate = [&](int k) { return full.substr(0, cuts[k]) + "..."; };
    return candidate(Search(HalfUp(c), c, [&](int k) { return measure(candidate(k)) > room; }));
}

}  // namespace

FittedText FitValueText(const std::string& full, int kind, int room, const std::function<int(const std::string&)>& measure)
{
    FittedText result;
    result.shown = full;
    if ((kind != kPathKind && kind != kOptionKind) || measure(full) <= room)
        return result;
    result.shortened = true;
    result.shown = kind == kPathKind ? ShortPath(full, room, measure) : ShortOption(full, room, measure);
    return result;
}
