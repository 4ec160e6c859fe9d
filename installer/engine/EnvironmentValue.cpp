#include "installer/engine/EnvironmentValue.h"

std::string AppendedEnvironmentValue(const std::string& current, const std::string& value)
{
    const std::string joined = current + ";" + value;
    std::string out;
    out.reserve(joined.size());
    for (char c : joined)
        if (c != ';' || out.empty() || out.back() != ';')
            out += c;
    return out;
}

std::string InsertedEnvironmentValue(const std::string& current, const std::string& value)
{
    return value + ";" + current;
}

namespace {

// Where the elements of text start at at, ending on a boundary too.
bool OnBoundaries(const std::string& text, size_t at, size_t length)
{
    return (at == 0 || text[at - 1] == ';') && (at + length == text.size() || text[at + length] == ';');
}

}  // namespace

bool RemoveAddedEnvironmentValue(std::string* current, const std::string& added)
{
    const bool inserted = !added.empty() && added.back() == ';';
    // The record holds the value as given; the value written had its runs
    // of ';' reduced and its separators from the neighbours.
    std::string elements;
    for (char c : added)
        if (c != ';' || (!elements.empty() && elements.back() != ';'))
            elements += c;
    while (!elements.empty() && elements.back() == ';')
        elements.pop_back();
    if (elements.empty())
        return false;

    const std::string& text = *current;
    size_t at = std::string::npos;
    if (inserted) {
        for (size_t p = text.find(elements); p != std::string::npos; p = text.find(elements, p + 1))
            if (OnBoundaries(text, p, elements.size())) {
                at = p;
                break;
            }
    } else {
        for (size_t p = text.rfind(elements); p != std::string::npos; p = p == 0 ? std::string::npos : text.rfind(elements, p - 1))
            if (OnBoundaries(text, p, elements.size())) {
                at = p;
                break;
            }
    }
    if (at == std::string::npos)
        return false;
    size_t begin = at;
    size_t end = at + elements.size();
    // An inserted element takes the separator after it, an appended one
    // the separator before it; either falls back on the other side.
    if (inserted ? end < text.size() : begin == 0) {
        if (end < text.size())
            ++end;
    } else if (begin > 0) {
        --begin;
    }
    current->erase(begin, end - begin);
    return true;
}
