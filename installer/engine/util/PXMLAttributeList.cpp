/*
 * Keeps attribute names and values as copies packed into the list's string pool. The attributes
 * hold only pointers into it, so their texts live as long as the list, and a replaced value keeps
 * its space until then.
 */
#include "installer/engine/util/PXMLAttributeList.h"

#include <cstring>

#include "installer/engine/util/StringHelpers.h"

PXMLStringPool::~PXMLStringPool()
{
    for (int i = 0; i < blocks.Count(); ++i)
        delete[] *blocks.At(i);
}

char* PXMLStringPool::NewBlock(unsigned size)
{
    char* block = new char[size];
    blocks.Append(block);
    return block;
}

char* PXMLStringPool::Add(const char* text)
{
    if (!text)
        return nullptr;
    const unsigned n = static_cast<unsigned>(std::strlen(text)) + 1;
    // Even a long text needs a current block first, since the swap below puts that block back in
    // last place, where used applies to it.
    if (blocks.Count() == 0)
        NewBlock(kBlockSize);
    char* at;
    if (n > kBlockSize) {
        // Its own block goes ahead of the current one, which stays last.
        at = NewBlock(n);
        const int last = blocks.Count() - 1;
        std::swap(*blocks.At(last), *blocks.At(last - 1));
    } else if (n < kBlockSize - used) {
        // The comparison is strict: with 200 bytes used, a text of 55 with its terminator fits
        // here, but 56 starts a new block.
        at = *blocks.At(blocks.Count() - 1) + used;
        used += n;
    } else {
        at = NewBlock(kBlockSize);
        used = n;
    }
    std::memcpy(at, text, n);
    return at;
}

PXMLAttributeList::PXMLAttributeList(const PXMLAttributeList& other)
{
    // The texts go into this list's own pool, so either list can be destroyed first.
    for (int i = 0; i < other.Count(); ++i)
        Append(other.At(i)->name, other.At(i)->value);
}

void PXMLAttributeList::Append(const char* name, const char* value)
{
    PXMLAttribute* a = attributes.AddNew();
    a->name = pool.Add(name);
    a->value = pool.Add(value);
    a->pool = &pool;
}

PXMLAttribute* PXMLAttributeList::Find(const char* name)
{
    for (int i = Count() - 1; i >= 0; --i)
        if (name && At(i)->name && EqualNoCaseAscii(At(i)->name, name))
            return At(i);
    return nullptr;
}
