/*
 * Reads an XML text into the flat element table in one forward pass. LoadFile opens a file for
 * Load, which reads the whole stream into memory, ends it with a zero and hands it to Parse. Parse
 * adds elements through AddElement, has ParseTag fill in name and attributes, and links each
 * element to its parent by index. It stops once the first top-level element closes; a text cut
 * short leaves the table as it was before.
 */
#include <cstring>
#include <string>
#include <vector>

#include "installer/engine/util/PDynBuf.h"
#include "installer/engine/util/PFileStream.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/XmlEntities.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Trim(const char*& begin, const char*& end)
{
    while (begin < end && IsSpace(*begin))
        ++begin;
    while (end > begin && IsSpace(end[-1]))
        --end;
}

// Past the end of a comment whose "<!--" is behind p, or null at the end of
// the text. Two dashes and then '>' end it; anything else resets the count.
const char* SkipComment(const char* p)
{
    int dashes = 0;
    for (; *p; ++p) {
        if (*p == '-' && dashes < 2)
            ++dashes;
        else if (*p == '>' && dashes == 2)
            return p + 1;
        else
            dashes = 0;
    }
    return nullptr;
}

// The first '?' or the character before a '>', or null at the end.
const char* SkipInstruction(const char* p)
{
    for (; *p; ++p)
        if (*p == '?' || p[1] == '>')
            return p;
    return nullptr;
}

}  // namespace

int PXML::LoadFile(const char* path)
{
    PFileStream stream;
    const int r = stream.OpenPath(path, PFileStream::kGenericRead, PFileStream::kShareRead, PFileStream::kOpenExisting);
    if (r != 0)
        return r;
    return Load(stream);
}

int PXML::Load(PStream& stream)
{
    // A stream that is already open is not opened again, but it too is closed on every path below.
    if (stream.OpenCount() == 0 && stream.Open() != 0)
        return 1;
    const int64_t size = stream.GetSize();
    // The upper limit keeps size + 2 and the casts to int within 32 signed bits.
    if (size < 0 || size > 0x7FFFFFF0) {
        stream.Close();
        return kShortRead;
    }
    std::vector<char> text(static_cast<size_t>(size) + 2);
    int read = 0;
    // An empty stream skips the read, and Parse then returns 0 without adding an element.
    const int r = size > 0 ? stream.Read(text.data(), static_cast<int>(size), &read) : 0;
    stream.Close();
    if (r != 0)
        return r;
    if (read < size)
        return kShortRead;
    text[read] = 0;
    return Parse(text.data());
}

int PXML::Parse(const char* text)
{
    const int first = elements.Count();
    int current = -1;
    int last = -1;
    PDynBuf pending;
    PDynBuf inside;
    const char* p = text;
    for (;;) {
        const char* textStart = p;
        while (*p && *p != '<')
            ++p;
        if (!*p) {
            if (current == -1)
                return 0;
            break;
        }
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = SkipComment(p + 4);
            if (!p)
                break;
            continue;
        }
        if (p[1] == '?') {
            p = SkipInstruction(p + 2);
            if (!p)
                break;
            continue;
        }
        const char* open = p;
        const char* close = std::strchr(open, '>');
        if (!close)
            break;
        pending.Clear();
        pending.Append(textStart, static_cast<int>(open - textStart));
        const bool endTag = open[1] == '/';
        const bool emptyTag = !endTag && close - 1 > open && close[-1] == '/';
        p = close + 1;

        if (!endTag) {
            const char* begin = open + 1;
            const char* end = close;
            Trim(begin, end);
            inside.Clear();
            inside.Append(begin, static_cast<int>(end - begin));
            const int index = AddElement(nullptr, current);
            ParseTag(inside.Data() ? inside.Data() : "", inside.Length(), *At(index));
            current = last = index;
            if (!emptyTag)
                continue;
            // The empty value marks the element as finished, so the parent's end tag, which looks
            // at last, leaves it alone.
            At(last)->value = CopyXmlText("");
        } else {
            if (current == -1)
                continue;  // an end tag with nothing open changes nothing
            // last is the newest element, so text is stored only at the first end tag after its
            // start tag. In <a>hi<b>x</b></a>, b gets "x"; at the end tag of a, last is still b
            // and has a value, so a keeps null.
            if (!At(last)->value) {
                const char* begin = pending.Data() ? pending.Data() : "";
                const char* end = begin + pending.Length();
                Trim(begin, end);
                const int n = static_cast<int>(end - begin);
                char* value = new char[n + 1];
                DecodeEntities(value, n + 1, begin, n);
                At(last)->value = value;
            }
        }
        current = At(current)->parent;
        if (current == -1)
            return 0;
    }
    // Each break above means a text cut short. Elements below first came from earlier calls and
    // stay.
    DropFrom(first);
    return kIncomplete;
}

// Takes what stands between '<' and '>': first the name, up to white space or '/', then pairs of
// name and quoted value. Returns -1 when a pair breaks off, with the pairs before it already
// appended. The '/' of an empty tag is skipped like a blank.
int PXML::ParseTag(const char* inside, int length, PXMLElement& element) const
{
    const char* p = inside;
    const char* end = inside + length;
    while (p < end && !IsSpace(*p) && *p != '/')
        ++p;
    delete[] element.name;
    element.name = new char[p - inside + 1];
    std::memcpy(element.name, inside, p - inside);
    element.name[p - inside] = 0;
    for (;;) {
        while (p < end && (IsSpace(*p) || *p == '/'))
            ++p;
        if (p == end)
            return 0;
        const char* nameStart = p;
        while (p < end && !IsSpace(*p) && *p != '=')
            ++p;
        if (p == end)
            return -1;
        const std::string name(nameStart, p);
        while (p < end && *p != '"' && *p != '\'')
            ++p;
        if (p == end)
            return -1;
        const char quote = *p++;
        const char* valueStart = p;
        while (p < end && *p != quote)
            ++p;
        if (p == end)
            return -1;
        const int n = static_cast<int>(p - valueStart);
        std::vector<char> value(n + 1);
        DecodeEntities(value.data(), n + 1, valueStart, n);
        element.attributes->Append(name.c_str(), value.data());
        ++p;
    }
}

// Writes at most dstSize - 1 characters plus a terminator and returns the count without it, so
// dstSize 4 leaves room for three. A replaced entity is not scanned again, and a '&' that starts
// no listed entity is copied as it is.
int PXML::DecodeEntities(char* dst, int dstSize, const char* src, int srcLength)
{
    if (dstSize <= 0)
        return 0;
    int out = 0;
    int i = 0;
    while (i < srcLength && out < dstSize - 1) {
        char c = src[i];
        int used = 1;
        if (c == '&') {
            for (const XmlEntity& e : XmlEntities) {
                const int n = static_cast<int>(std::strlen(e.text));
                if (n <= srcLength - i && std::strncmp(src + i, e.text, n) == 0) {
                    c = e.character;
                    used = n;
                    break;
                }
            }
        }
        dst[out++] = c;
        i += used;
    }
    dst[out] = 0;
    return out;
}

// Appends at the end of the table with the open element as parent, so in a parsed text a parent
// stands before its children, which WriteElement relies on. A null name is stored as an empty
// string.
int PXML::AddElement(const char* name, int parent)
{
    const int index = elements.Count();
    PXMLElement* e = elements.AddNew();
    *e = PXMLElement();
    e->attributes = new PXMLAttributeList;
    e->name = CopyXmlText(name ? name : "");
    e->index = index;
    e->parent = parent;
    return index;
}

// Removes what a failed parse appended; the freed slots are emptied so that
// nothing of them comes back when the table grows again.
void PXML::DropFrom(int first)
{
    for (int i = first; i < elements.Count(); ++i)
        *At(i) = PXMLElement();
    elements.SetCount(first, false);
}
