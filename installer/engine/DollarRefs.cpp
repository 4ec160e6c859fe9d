/*
 * Expands "$name" references in text and keeps the variables that depend on such references up to
 * date. RecalculateValues gathers the variables marked for recalculation, orders them so that a
 * referenced value is renewed before the values using it, and passes each raw text to
 * ExpandDollarRefs. That order matters because expansion is a single pass that inserts current
 * values as they are.
 */
#include <cstring>
#include <string>
#include <vector>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"

namespace {

bool IsNameCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// Returns 1 on success and 0 on failure. After a failure out may hold an unterminated part of the
// result, so callers must not use it.
int Installer::ExpandDollarRefs(const char* text, char* out, int capacity)
{
    if (text == nullptr || out == nullptr || capacity <= 0)
        return 0;
    int position = 0;
    for (const char* p = text; *p != 0;) {
        if (*p != '$') {
            // Keeps one place for the terminator: with capacity 4, three characters fit and a
            // fourth fails.
            if (position >= capacity - 1)
                return 0;
            out[position++] = *p++;
            continue;
        }
        const char* name = ++p;
        while (IsNameCharacter(*p))
            ++p;
        const size_t length = static_cast<size_t>(p - name);
        // A name no record could hold is no variable's.
        if (length == 0 || length >= VariableRecord::kTextSize)
            return 0;
        char wanted[VariableRecord::kTextSize];
        std::memcpy(wanted, name, length);
        wanted[length] = 0;
        char value[VariableRecord::kTextSize];
        if (GetVariable(wanted, value, sizeof value) == -1)
            return 0;
        const int valueLength = static_cast<int>(std::strlen(value));
        if (position + valueLength >= capacity)
            return 0;
        // The value is not scanned again, so a '$' inside it is copied literally.
        std::memcpy(out + position, value, static_cast<size_t>(valueLength));
        position += valueLength;
    }
    out[position] = 0;
    return 1;
}

void Installer::RecalculateValues(int changed)
{
    if (loadingFlag)
        return;
    // The recalculated values in table order.
    std::vector<int> list;
    // The variable at index changed is left out, so the value it was just given is not overwritten
    // from its raw text.
    for (int i = 0; i < variables.Count(); ++i)
        if (variables.At(i)->recalculate && i != changed)
            list.push_back(i);
    const size_t b = list.size();
    if (b == 0)
        return;
    // refers[i][j]: the raw text of list[i] names list[j] after a '$'.
    std::vector<unsigned char> refers(b * b, 0);
    std::vector<int> pending(b, 0);
    std::vector<std::string> references(b);
    for (size_t j = 0; j < b; ++j)
        references[j] = std::string("$") + variables.At(list[j])->name;
    for (size_t i = 0; i < b; ++i) {
        const char* raw = variables.At(list[i])->rawText;
        if (std::strchr(raw, '$') == nullptr)
            continue;
        for (size_t j = 0; j < b; ++j) {
            if (i != j && std::strstr(raw, references[j].c_str()) != nullptr) {
                refers[i * b + j] = 1;
                ++pending[i];
            }
        }
    }
    // Each value after every value it refers to, ties and cycles broken by
    // table order: a chain of any length is expanded from its far end.
    std::vector<unsigned char> placed(b, 0);
    // Each round places one value. If A uses $B and B uses $C, pending starts as 1, 1, 0 and the
    // order is C, B, A.
    for (size_t round = 0; round < b; ++round) {
        size_t next = b;
        for (size_t i = 0; i < b && next == b; ++i)
            if (!placed[i] && pending[i] == 0)
                next = i;
        // Reached only when every remaining value waits on another. Taking the first in table
        // order breaks the cycle and guarantees that next is valid.
        for (size_t i = 0; i < b && next == b; ++i)
            if (!placed[i])
                next = i;
        placed[next] = 1;
        for (size_t i = 0; i < b; ++i)
            if (refers[i * b + next])
                --pending[i];
        VariableRecord& record = *variables.At(list[next]);
        char expanded[VariableRecord::kTextSize];
        // Expanding into a local buffer means a failed expansion leaves the old value intact.
        if (ExpandDollarRefs(record.rawText, expanded, sizeof expanded))
            StrCopyN(record.value, expanded, VariableRecord::kTextSize);
    }
}
