#pragma once

#include <cstdio>

#include "installer/engine/util/PList.h"
#include "installer/engine/util/PStream.h"
#include "installer/engine/util/PXMLElement.h"
#include "installer/engine/util/Table.h"

// A small XML document kept as one flat table of elements in document
// order, each pointing to its parent by index. The reader takes elements,
// attributes in either quote, the five entities, comments and processing
// instructions; only leaf text is kept and only the first top-level
// element is read. Texts are bytes, UTF-8 by convention.
// Indexes are ints; -1 means none, and as a start or parent the document.
class PXML {
public:
    // Load and Parse: the text ended inside a tag, a comment or a
    // processing instruction, or with an element still open.
    static constexpr int kIncomplete = -4;
    static constexpr int kShortRead = -3;

    PXML() = default;
    virtual ~PXML() = default;
    PXML(const PXML&) = delete;
    PXML& operator=(const PXML&) = delete;

    // The open error of the file, or Load's result.
    int LoadFile(const char* path);
    // 1 when the stream cannot be opened, its read error, kShortRead or
    // kIncomplete; the document is then unchanged.
    int Load(PStream& stream);
    // Appends the elements of the text: 0, or kIncomplete with nothing added.
    int Parse(const char* text);

    int Count() const { return elements.Count(); }
    PXMLElement* At(int index) { return elements.At(index); }
    const PXMLElement* At(int index) const { return elements.At(index); }

    // Names compare exactly (case-sensitive) in every lookup but FindPath.
    int FindNext(const char* name, int after) const;
    int FindNextChild(int parent, const char* name, int after) const;
    // '/'-separated child names below parent; -1 at the first missing one.
    int FindChildPath(int parent, const char* path) const;
    // A segment matches a name that begins with it; a segment without a
    // match is passed over. Passing the previous result as start iterates.
    // Every matched index is appended to found when given.
    int FindPath(const char* path, int start, PList<int>* found = nullptr) const;
    int GetChildren(int element, PList<int>& children) const;
    // Attribute names ignore ASCII case; of equal names the last one wins.
    const char* GetAttribute(int element, const char* name) const;
    int SetAttribute(int element, const char* name, const char* value);
    // Walks or makes the child path below parent; the last element takes a
    // copy of value. alwaysNew makes a new last element even when one exists.
    int SetPath(int parent, const char* path, const char* value, bool alwaysNew);

    // Visits root and its descendants depth-first, children in document
    // order, appending each index to visited and calling Visit; a non-zero
    // Visit stops the walk and is returned.
    int Walk(int root, void* user, PList<int>* visited = nullptr);
    virtual int Visit(int /*root*/, int /*element*/, void* /*user*/, PList<int>* /*visited*/) { return 0; }

    // Writes the document in text mode (CR LF line ends) through a temporary
    // file renamed over the old one: 0, -1 when it cannot be created, 1 when
    // a write failed; a file already there is then unchanged.
    int SaveFile(const char* path) const;
    int WriteElement(int element, FILE* file, int depth) const;

    static int DecodeEntities(char* dst, int dstSize, const char* src, int srcLength);

private:
    int ParseTag(const char* inside, int length, PXMLElement& element) const;
    int AddElement(const char* name, int parent);
    void DropFrom(int first);

    InstallerUtils::Table<PXMLElement> elements{-1};
};

// The writer's output primitive: to the file when given (1 when it fails,
// else 0), else formatted and written to the stream (its result).
int XmlPrint(FILE* file, PStream* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));
