/*
 * Prints a plug-in library as plain text, one line per parameter row under a heading for each
 * registered descriptor. The writer only walks the registry; FormatRow joins the cells of a row,
 * and small helpers turn each value into text, so a change of notation belongs in them. The
 * library must have been opened successfully first, because its descriptor is null until then.
 */
#include "platform/glimra/standalone/ParameterListing.h"

#include <cinttypes>

namespace GlimraUtils {

namespace {

const char* KindText(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::kInt: return "int";
    case ParameterKind::kFloat: return "float";
    case ParameterKind::kBool: return "bool";
    case ParameterKind::kString: return "string";
    case ParameterKind::kColor: return "colour";
    case ParameterKind::kAColor: return "colour with alpha";
    case ParameterKind::kTexture: return "texture";
    case ParameterKind::kTextureNoDefault: return "texture, no default";
    case ParameterKind::kTextureFloat: return "float texture";
    case ParameterKind::kTextureFloatNoDefault: return "float texture, no default";
    case ParameterKind::kPlugin: return "plug-in";
    case ParameterKind::kTransform: return "transform";
    case ParameterKind::kTransformList: return "parameter type 12";
    case ParameterKind::kOutputTexture: return "output texture";
    case ParameterKind::kOutputTextureFloat: return "output float texture";
    }
    // Reached by a value that no case lists, so the caller still gets a printable text and not a
    // null pointer.
    return "?";
}

// %g keeps six significant digits: 0.1f, which is about 0.1000000015 as a double, prints as 0.1.
// Its longest result is far shorter than the buffer.
std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(v));
    return text;
}

// The values 1, 0.5 and 0 with n = 3 give (1, 0.5, 0).
std::string Floats(const float* v, int n)
{
    std::string out = "(";
    for (int i = 0; i < n; ++i)
        out += (i ? ", " : "") + Number(v[i]);
    return out + ")";
}

// Compares exactly, with no tolerance: an axis component of 0.999999 where 1 belongs is enough to
// have all twelve numbers printed.
bool IsIdentity(const TraceTransform& t)
{
    const TraceTransform id = TraceTransform::Identity();
    for (int a = 0; a < 3; ++a)
        if (t.m.axis[a].x != id.m.axis[a].x || t.m.axis[a].y != id.m.axis[a].y || t.m.axis[a].z != id.m.axis[a].z)
            return false;
    return t.offs.x == 0 && t.offs.y == 0 && t.offs.z == 0;
}

// The kind decides which field of the row holds the default: a bool is in intValue, a float
// texture's number in floats[0], a colour texture's in four floats. Kinds that reach the default
// case leave their cell blank.
std::string DefaultText(const ParameterRow& row)
{
    switch (row.kind) {
    case ParameterKind::kInt: return std::to_string(row.intValue);
    case ParameterKind::kFloat:
    case ParameterKind::kTextureFloat: return Number(row.floats[0]);
    case ParameterKind::kBool: return row.intValue ? "true" : "false";
    case ParameterKind::kString: return row.text.empty() ? "(empty)" : "\"" + row.text + "\"";
    case ParameterKind::kColor: return Floats(row.floats, 3);
    case ParameterKind::kAColor:
    case ParameterKind::kTexture: return Floats(row.floats, 4);
    case ParameterKind::kPlugin: return "id " + std::to_string(row.pluginId);
    case ParameterKind::kTransform: {
        if (IsIdentity(row.transform))
            return "identity";
        const TraceTransform& t = row.transform;
        // The axes come first and the offset last, narrowed to float because Floats takes an array
        // of floats.
        const float v[12] = {t.m.axis[0].x, t.m.axis[0].y, t.m.axis[0].z, t.m.axis[1].x, t.m.axis[1].y, t.m.axis[1].z,
                             t.m.axis[2].x, t.m.axis[2].y, t.m.axis[2].z, float(t.offs.x), float(t.offs.y),
                             float(t.offs.z)};
        return Floats(v, 12);
    }
    default: return "";
    }
}

// The flag carries what a std::string cannot: whether the text was null or just empty.
std::string Text(bool present, const std::string& text)
{
    if (!present)
        return "(none)";
    return text.empty() ? "(empty)" : "\"" + text + "\"";
}

}  // namespace

// Row 2, a float called size with default 0.5, no count, no description and an empty ui text,
// comes out as 2 | "size" | float | 0.5 |  | (none) | (empty).
std::string FormatRow(int number, const ParameterRow& row)
{
    const std::string count = row.count == kNoCount ? "" : std::to_string(row.count);
    std::string line = std::to_string(number) + " | \"" + row.name + "\" | " + KindText(row.kind) + " | ";
    line += DefaultText(row) + " | " + count + " | " + Text(row.hasDescription, row.description) + " | ";
    return line + Text(row.hasUiText, row.uiText);
}

void WriteLibraryListing(const PluginLibrary& library, std::FILE* out)
{
    std::fprintf(out, "%s\n%s\n", library.descriptor()->libraryName(), library.descriptor()->libraryDescription());
    for (const PluginRegistry::Entry& entry : library.registry().entries()) {
        // A missing table counts as zero rows, so the loop below never reaches through the null
        // pointer.
        const size_t rows = entry.table ? entry.table->rows().size() : 0;
        std::fprintf(out, "\n%s %" PRIu64 " (%zu parameters)\n", entry.descriptor->pluginName(),
                     entry.descriptor->pluginTypeId(), rows);
        for (size_t i = 0; i < rows; ++i)
            std::fprintf(out, "%s\n", FormatRow(int(i + 1), entry.table->rows()[i]).c_str());
    }
}

}  // namespace GlimraUtils
