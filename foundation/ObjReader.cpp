/*
 * Turns OBJ text into an indexed triangle list in one pass: ReadObj has each line passed to
 * ReadLine, which splits it into words and appends either a vertex or the triangles of a face. The
 * helpers reject a bad word by throwing LineFailure, and ReadObj reports a failed read with its
 * line number. Faces are resolved against the vertices read so far, so a face can only name
 * vertices above it. After a failure the mesh may hold what was read before it.
 */
#include "foundation/ObjReader.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/TextLines.h"

namespace GlimraUtils {

namespace {

// A coordinate is geometry, not a far sentinel: placed and scaled as a body
// (up to 1e6 each), such a vertex keeps the products of coordinates that a
// triangle's area and normal take finite in single precision.
constexpr double kMaxCoordinate = 1e12;

// The words are views into line, so they live only as long as its text. Counting '\r' as a blank
// lets lines ending in CRLF parse like the others.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r'))
            ++pos;
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r')
            ++pos;
        // Trailing blanks leave pos == start at the end of the line; skipping that case means no
        // word is ever empty, which ReadLine relies on when it looks at words[0][0].
        if (pos > start)
            words.push_back(line.substr(start, pos - start));
    }
    return words;
}

float Coordinate(std::string_view word)
{
    // strtod needs a terminated string, which a view into the line is not.
    const std::string text(word);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end check refuses leftovers such as "1.5x"; the finite check is needed because strtod
    // accepts "inf" and "nan".
    if (end != text.c_str() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw LineFailure{"bad coordinate \"" + text + "\""};
    if (std::fabs(value) > kMaxCoordinate)
        throw LineFailure{"coordinate " + text + " lies beyond 1e+12"};
    return float(value);
}

// The vertex index before the first '/', from 0.
int32_t VertexIndex(std::string_view word, size_t vertexCount)
{
    const std::string text(word.substr(0, word.find('/')));
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size())
        throw LineFailure{"bad face index \"" + std::string(word) + "\""};
    const long long count = static_cast<long long>(vertexCount);
    // With 8 vertices, 1 gives 0 and -1 gives 7, while 9 gives 8 and -9 gives -1, both refused
    // below. A number too long for strtoll saturates and falls outside the range as well.
    const long long index = value < 0 ? count + value : value - 1;
    if (value == 0 || index < 0 || index >= count)
        throw LineFailure{"face index " + text + " names no vertex"};
    return int32_t(index);
}

void ReadLine(std::string_view line, ObjMesh& mesh)
{
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0][0] == '#')
        return;
    if (words[0] == "v") {
        if (words.size() < 4)
            throw LineFailure{"a vertex has three coordinates"};
        mesh.vertices.emplace_back(Coordinate(words[1]), Coordinate(words[2]), Coordinate(words[3]));
    } else if (words[0] == "f") {
        if (words.size() < 4)
            throw LineFailure{"a face has at least three corners"};
        const int32_t first = VertexIndex(words[1], mesh.vertices.size());
        int32_t previous = VertexIndex(words[2], mesh.vertices.size());
        // Each further corner closes a triangle with the first and the previous one: "f 1 2 3 4"
        // gives (0, 1, 2) and (0, 2, 3).
        for (size_t i = 3; i < words.size(); ++i) {
            const int32_t next = VertexIndex(words[i], mesh.vertices.size());
            mesh.faces.insert(mesh.faces.end(), {first, previous, next});
            previous = next;
        }
    }
}

// Whether the triangle covers any area: with none it has no normal, and
// neither a body nor a renderer can use it.
bool HasArea(const Vector& a, const Vector& b, const Vector& c)
{
    // In double, the products of tiny edges stay non-zero: edges of 1e-30 give 1e-60, which a
    // float would round to zero.
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    return u[1] * v[2] - u[2] * v[1] != 0.0 || u[2] * v[0] - u[0] * v[2] != 0.0 || u[0] * v[1] - u[1] * v[0] != 0.0;
}

bool AnyFaceHasArea(const ObjMesh& mesh)
{
    // The indexes need no check here, since VertexIndex admitted only existing vertices.
    for (size_t f = 0; f + 2 < mesh.faces.size(); f += 3)
        if (HasArea(mesh.vertices[size_t(mesh.faces[f])], mesh.vertices[size_t(mesh.faces[f + 1])],
                    mesh.vertices[size_t(mesh.faces[f + 2])]))
            return true;
    return false;
}

}  // namespace

bool ReadObj(std::string_view text, ObjMesh& mesh, std::string& error)
{
    mesh = ObjMesh();
    int line = 0;
    std::string reason;
    if (!ReadLines(
            text, [&](std::string_view words, int) { ReadLine(words, mesh); }, line, reason)) {
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    }
    if (mesh.faces.empty()) {
        error = "no faces";
        return false;
    }
    if (!AnyFaceHasArea(mesh)) {
        error = "every face has zero area";
        return false;
    }
    return true;
}

}  // namespace GlimraUtils
