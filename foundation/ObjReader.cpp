#include "foundation/ObjReader.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/TextLines.h"

namespace GlimraUtils {

namespace {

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
        if (pos > start)
            words.push_back(line.substr(start, pos - start));
    }
    return words;
}

float Coordinate(std::string_view word)
{
    const std::string text(word);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw LineFailure{"bad coordinate \"" + text + "\""};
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
        for (size_t i = 3; i < words.size(); ++i) {
            const int32_t next = VertexIndex(words[i], mesh.vertices.size());
            mesh.faces.insert(mesh.faces.end(), {first, previous, next});
            previous = next;
        }
    }
}

}  // namespace

bool ReadObj(std::string_view text, ObjMesh& mesh, std::string& error)
{
    mesh = ObjMesh();
    int line = 0;
    std::string reason;
    if (!ReadLines(text, [&](std::string_view words, int) { ReadLine(words, mesh); }, line, reason)) {
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    }
    if (mesh.faces.empty()) {
        error = "no faces";
        return false;
    }
    return true;
}

}  // namespace GlimraUtils
