/*
 * Lets elements be copied and moved while each owns its texts and attributes: a copy duplicates
 * them, a move hands the pointers over.
 */
#include "installer/engine/util/PXMLElement.h"

#include <cstring>
#include <utility>

char* CopyXmlText(const char* text)
{
    if (!text)
        return nullptr;
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

PXMLElement::PXMLElement(const PXMLElement& other)
    : attributes(other.attributes ? new PXMLAttributeList(*other.attributes) : nullptr),
      value(CopyXmlText(other.value)), name(CopyXmlText(other.name)), index(other.index), parent(other.parent)
{
}

// The source is left with null pointers, so its destructor frees nothing.
PXMLElement::PXMLElement(PXMLElement&& other) noexcept
    : attributes(std::exchange(other.attributes, nullptr)), value(std::exchange(other.value, nullptr)),
      name(std::exchange(other.name, nullptr)), index(other.index), parent(other.parent)
{
}

PXMLElement& PXMLElement::operator=(const PXMLElement& other)
{
    // The copy is finished before this element changes, so a failed allocation leaves it intact;
    // the temporary then frees the old contents.
    if (this != &other)
        *this = PXMLElement(other);
    return *this;
}

PXMLElement& PXMLElement::operator=(PXMLElement&& other) noexcept
{
    // The old contents pass to other and are freed with it, and moving an element onto itself
    // changes nothing.
    std::swap(attributes, other.attributes);
    std::swap(value, other.value);
    std::swap(name, other.name);
    index = other.index;
    parent = other.parent;
    return *this;
}

PXMLElement::~PXMLElement()
{
    delete attributes;
    delete[] value;
    delete[] name;
}
