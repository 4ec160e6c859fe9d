/*
 * Prints a class's parameter tables as aligned text. The writer walks the parameter blocks and has
 * one helper for each column turn a definition into a string, with "-" where there is nothing to
 * show. Wide names and resource strings are converted to UTF-8 on the way.
 */
#include "tools/ParameterListing.h"

#include <string>

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/win/WideText.h"

namespace {

std::string Number(float value)
{
    // %g keeps six significant digits and drops trailing zeros: 0.5 prints as 0.5 and 1000000 as
    // 1e+06, well within 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

const char* TypeName(int type)
{
    switch (BaseType(type)) {
    case TYPE_FLOAT:
    case TYPE_WORLD: return "float";
    case TYPE_INT: return "int";
    case TYPE_BOOL: return "bool";
    case TYPE_POINT3: return "x y z";
    case TYPE_STRING: return "text";
    case TYPE_TEXMAP: return "map";
    case TYPE_INODE: return "node";
    default: return "other";
    }
}

std::string Default(const ParamDef& def)
{
    // A table parameter has no single default to print.
    if (!def.declaresDefault || IsTabType(def.type))
        return "-";
    const PB2Value& v = def.defaultValue;
    // The type decides which member of the value is meaningful; a bool is kept in the integer.
    switch (BaseType(def.type)) {
    case TYPE_FLOAT:
    case TYPE_WORLD: return Number(v.f);
    case TYPE_INT: return std::to_string(v.i);
    case TYPE_BOOL: return v.i ? "true" : "false";
    case TYPE_POINT3: return "[" + Number(v.p.x) + "," + Number(v.p.y) + "," + Number(v.p.z) + "]";
    case TYPE_STRING: return "\"" + win::WideToUtf8(v.s) + "\"";
    default: return "-";
    }
}

std::string Range(const ParamDef& def)
{
    return def.declaresRange ? Number(def.rangeMin) + " to " + Number(def.rangeMax) : "-";
}

// An id without a string gives empty text, not a null pointer.
std::string Resource(ClassDesc2& owner, int id)
{
    const wchar_t* text = owner.GetRsrcString(id);
    return text ? win::WideToUtf8(text) : "";
}

// What the user sees of the parameter, on one line.
std::string Meaning(ClassDesc2& owner, const ParamDef& def)
{
    std::string text = win::WideToUtf8(def.ui.text);
    // The control's label comes first; the name's resource is read only when that is empty.
    if (text.empty() && def.localNameId != 0)
        text = Resource(owner, def.localNameId);
    std::string items;
    for (int id : def.ui.itemIds)
        items += (items.empty() ? "" : ", ") + Resource(owner, id);
    // With the label "Mode" and two items this gives "Mode: one of A, B"; without a label, "one of
    // A, B".
    if (!items.empty())
        text += (text.empty() ? "one of " : ": one of ") + items;
    // A line break or tab in a label would split the row, so it becomes a space.
    for (char& c : text)
        if (c == '\n' || c == '\t' || c == '\r')
            c = ' ';
    return text;
}

}  // namespace

void WriteParameterListing(ClassDesc2& owner, std::FILE* out)
{
    std::fprintf(out, "%-16s %-6s %-14s %-18s %s\n", "name", "type", "default", "range", "what it is");
    for (int b = 0; b < owner.NumParamBlockDescs(); ++b) {
        const ParamBlockDesc2& block = *owner.GetParamBlockDesc(b);
        // The other blocks belong to the scene's objects, not to the simulator.
        if ((block.Flags() & P_AUTO_CONSTRUCT) == 0)
            continue;
        std::fprintf(out, "# %s\n", win::WideToUtf8(block.InternalName()).c_str());
        for (int i = 0; i < block.Count(); ++i) {
            const ParamDef& def = block.ParamAt(i);
            // The temporary strings live until the call ends, so their c_str() pointers stay
            // valid. The widths pad but never cut, so a long name shifts its row.
            std::fprintf(out, "%-16s %-6s %-14s %-18s %s\n", win::WideToUtf8(def.internalName).c_str(),
                         TypeName(def.type), Default(def).c_str(), Range(def).c_str(), Meaning(owner, def).c_str());
        }
    }
}
