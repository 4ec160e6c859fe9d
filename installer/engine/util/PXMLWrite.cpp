/*
 * Writes the element table out as indented XML. SaveFile starts WriteElement at each top-level
 * element, and WriteElement finds the children by their parent index and calls itself for them.
 * Output goes through XmlPrint, and a failed write travels back up as a nonzero result until
 * ReplaceFileContents discards the new text.
 */
#include <cstdarg>
#include <string>
#include <vector>

#include "installer/engine/util/PXML.h"
#include "installer/engine/util/ReplaceFile.h"
#include "installer/engine/util/XmlEntities.h"

int XmlPrint(FILE* file, PStream* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result;
    if (file) {
        result = std::vfprintf(file, format, args) < 0 ? 1 : 0;
    } else {
        va_list again;
        // The first vsnprintf uses up args, so the second pass for a long text needs its own copy.
        va_copy(again, args);
        char small[4096];
        const int n = std::vsnprintf(small, sizeof small, format, args);
        std::vector<char> big;
        const char* text = small;
        // A text of 4096 characters already needs big, since small must also hold the terminator.
        if (n >= static_cast<int>(sizeof small)) {
            big.resize(n + 1);
            std::vsnprintf(big.data(), big.size(), format, again);
            text = big.data();
        }
        va_end(again);
        int written = 0;
        result = n < 0 ? -1 : stream->Write(text, n, &written);
    }
    va_end(args);
    return result;
}

int PXML::SaveFile(const char* path) const
{
    return ReplaceFileContents(path, "wt", [this](FILE* f) {
        for (int i = 0; i < Count(); ++i)
            if (At(i)->parent == -1 && WriteElement(i, f, 0) != 0)
                return false;
        return true;
    });
}

int PXML::WriteElement(int element, FILE* file, int depth) const
{
    const PXMLElement* e = At(element);
    if (XmlPrint(file, nullptr, "%*s<%s", depth, "", e->name))
        return 1;
    for (int i = 0; e->attributes && i < e->attributes->Count(); ++i) {
        const PXMLAttribute* a = e->attributes->At(i);
        if (XmlPrint(file, nullptr, " %s=\"%s\"", a->name, EscapeXml(a->value ? a->value : "").c_str()))
            return 1;
    }
    if (XmlPrint(file, nullptr, ">"))
        return 1;
    bool hasChildren = false;
    // Children stand after their parent in the table, so the search starts behind it.
    for (int i = element + 1; i < Count(); ++i) {
        if (At(i)->parent != element)
            continue;
        // The line break comes only with the first child, so a lone value stays directly between
        // its tags and gains no white space.
        if (!hasChildren && XmlPrint(file, nullptr, "\n"))
            return 1;
        hasChildren = true;
        if (WriteElement(i, file, depth + 1))
            return 1;
    }
    if (hasChildren)
        return XmlPrint(file, nullptr, "%*s</%s>\n", depth, "", e->name);
    if (e->value && *e->value && XmlPrint(file, nullptr, "%s", EscapeXml(e->value).c_str()))
        return 1;
    return XmlPrint(file, nullptr, "</%s>\n", e->name);
}
