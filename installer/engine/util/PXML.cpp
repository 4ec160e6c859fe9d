/*
 * Finds, edits and walks the elements of the flat table by scanning it for names and parent
 * indexes. The searches begin just after a given index, which works because a parent comes before
 * its children, and -1 as parent selects the top level. SetPath uses the same child search to
 * reuse or add elements, and Walk passes each element of a subtree to Visit.
 */
#include "installer/engine/util/PXML.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The '/'-separated segments of a path; a trailing '/' gives an empty one.
std::vector<std::string> Segments(const char* path)
{
    // At least one segment always comes out: an empty path gives a single empty name.
    std::vector<std::string> out;
    const char* p = path;
    for (;;) {
        const char* slash = std::strchr(p, '/');
        if (!slash) {
            out.emplace_back(p);
            return out;
        }
        out.emplace_back(p, slash);
        p = slash + 1;
    }
}

}  // namespace

int PXML::FindNext(const char* name, int after) const
{
    // Starting at after + 1 lets -1 search from the first element, and lets a caller pass the last
    // result to get the next match.
    for (int i = after + 1; i < Count(); ++i)
        if (std::strcmp(At(i)->name, name) == 0)
            return i;
    return -1;
}

int PXML::FindNextChild(int parent, const char* name, int after) const
{
    for (int i = after + 1; i < Count(); ++i)
        if (At(i)->parent == parent && std::strcmp(At(i)->name, name) == 0)
            return i;
    return -1;
}

int PXML::FindChildPath(int parent, const char* path) const
{
    if (!path)
        return -1;
    if (*path == '/')
        ++path;
    int at = parent;
    for (const std::string& segment : Segments(path)) {
        // The element found so far is both the parent and the starting point, as its children can
        // only come later.
        at = FindNextChild(at, segment.c_str(), at);
        if (at == -1)
            return -1;
    }
    return at;
}

int PXML::FindPath(const char* path, int start, PList<int>* found) const
{
    if (!path)
        return -1;
    if (*path == '/')
        ++path;
    // With a start element, the first segment is sought among its later siblings, not among its
    // children.
    int key = start < 0 ? -1 : At(start)->parent;
    int result = -1;
    for (const std::string& segment : Segments(path)) {
        // Reset for each segment, so the last one decides the result: a miss there gives -1 even
        // after earlier matches, while an earlier miss only leaves key as it was.
        result = -1;
        for (int k = start < 0 ? 0 : start + 1; k < Count(); ++k) {
            // Only the segment's length is compared, so "item" also matches "items", and an empty
            // segment takes the first element under key.
            if (At(k)->parent == key && std::strncmp(At(k)->name, segment.c_str(), segment.size()) == 0) {
                result = key = k;
                if (found)
                    found->Append(k);
                break;
            }
        }
    }
    return result;
}

int PXML::GetChildren(int element, PList<int>& children) const
{
    // Deeper descendants are left out, and the list is added to without being cleared.
    for (int i = element + 1; i < Count(); ++i)
        if (At(i)->parent == element)
            children.Append(i);
    return 0;
}

const char* PXML::GetAttribute(int element, const char* name) const
{
    if (element < 0 || element >= Count() || !At(element)->attributes)
        return nullptr;
    const PXMLAttribute* a = At(element)->attributes->Find(name);
    return a ? a->value : nullptr;
}

int PXML::SetAttribute(int element, const char* name, const char* value)
{
    if (element < 0 || element >= Count())
        return -1;
    PXMLAttributeList* list = At(element)->attributes;
    if (!list)
        return 0;
    if (PXMLAttribute* a = list->Find(name))
        list->SetValue(a, value);
    else
        list->Append(name, value);
    return 0;
}

int PXML::SetPath(int parent, const char* path, const char* value, bool alwaysNew)
{
    const std::vector<std::string> segments = Segments(path ? path : "");
    int at = parent;
    for (size_t i = 0; i < segments.size(); ++i) {
        const bool lastSegment = i + 1 == segments.size();
        // alwaysNew concerns the last segment only: for "a/b" an existing a is reused and a new b
        // is made below it.
        const int existing = lastSegment && alwaysNew ? -1 : FindNextChild(at, segments[i].c_str(), at);
        if (existing == -1) {
            at = AddElement(segments[i].c_str(), at);
            At(at)->value = CopyXmlText(lastSegment ? value : "");
        } else {
            at = existing;
            if (lastSegment) {
                delete[] At(at)->value;
                At(at)->value = CopyXmlText(value);
            }
        }
    }
    return at;
}

int PXML::Walk(int root, void* user, PList<int>* visited)
{
    if (root < 0 || root >= Count())
        return 0;
    // The children of every element below root, gathered in one pass: a
    // parent always comes before its children.
    const int span = Count() - root;
    // Slots count from root: with root 5, element 8 uses slot 3. As the children are gathered
    // before the first Visit, elements added during the walk are not visited.
    std::vector<std::vector<int>> children(static_cast<size_t>(span));
    std::vector<bool> inside(static_cast<size_t>(span), false);
    inside[0] = true;
    for (int i = root + 1; i < Count(); ++i) {
        const int parent = At(i)->parent;
        // A parent inside the range is not enough: with root 2, element 4 under parent 1 stays
        // outside, and so does its child 5, whose parent was never marked.
        if (parent >= root && parent < i && inside[static_cast<size_t>(parent - root)]) {
            inside[static_cast<size_t>(i - root)] = true;
            children[static_cast<size_t>(parent - root)].push_back(i);
        }
    }
    // An explicit stack instead of recursion keeps deep documents from using up the call stack.
    std::vector<int> stack{root};
    while (!stack.empty()) {
        const int element = stack.back();
        stack.pop_back();
        if (visited)
            visited->Append(element);
        // The element is already in visited at this point, so the one that stops the walk is
        // listed too.
        if (const int r = Visit(root, element, user, visited))
            return r;
        const std::vector<int>& below = children[static_cast<size_t>(element - root)];
        // Pushed in reverse to put the first child on top: of children 3 and 6, 3 and everything
        // below it come before 6.
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    return 0;
}
