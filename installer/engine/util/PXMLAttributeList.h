#pragma once

#include "installer/engine/util/Table.h"

// Owns the texts of an element's attributes in 256-byte blocks; a longer
// text gets a block of its own. Nothing is freed before the pool.
class PXMLStringPool {
public:
    PXMLStringPool() = default;
    ~PXMLStringPool();
    PXMLStringPool(const PXMLStringPool&) = delete;
    PXMLStringPool& operator=(const PXMLStringPool&) = delete;

    char* Add(const char* text);  // null stays null
    int BlockCount() const { return blocks.Count(); }

private:
    static constexpr unsigned kBlockSize = 256;
    char* NewBlock(unsigned size);

    unsigned used = 0;
    InstallerUtils::Table<char*> blocks{8};
};

struct PXMLAttribute {
    char* name = nullptr;
    char* value = nullptr;
    PXMLStringPool* pool = nullptr;
};

class PXMLAttributeList {
public:
    PXMLAttributeList() = default;
    PXMLAttributeList(const PXMLAttributeList& other);
    PXMLAttributeList& operator=(const PXMLAttributeList&) = delete;

    void Append(const char* name, const char* value);
    int Count() const { return attributes.Count(); }
    PXMLAttribute* At(int index) { return attributes.At(index); }
    const PXMLAttribute* At(int index) const { return attributes.At(index); }
    // ASCII case ignored, searched from the last, so the last one wins.
    PXMLAttribute* Find(const char* name);
    void SetValue(PXMLAttribute* attribute, const char* value) { attribute->value = pool.Add(value); }
    int Capacity() const { return attributes.Capacity(); }

private:
    InstallerUtils::Table<PXMLAttribute> attributes{20};
    PXMLStringPool pool;
};
