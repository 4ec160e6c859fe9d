#pragma once

#include "installer/engine/util/PXMLAttributeList.h"

// One element of a document's flat table. Copies are deep.
struct PXMLElement {
    PXMLElement() = default;
    PXMLElement(const PXMLElement& other);
    PXMLElement(PXMLElement&& other) noexcept;
    PXMLElement& operator=(const PXMLElement& other);
    PXMLElement& operator=(PXMLElement&& other) noexcept;
    ~PXMLElement();

    PXMLAttributeList* attributes = nullptr;
    char* value = nullptr;  // null when the element holds no text
    char* name = nullptr;
    int index = -1;
    int parent = -1;  // -1 at the top level
};

// A heap copy for an element's name or value; null stays null.
char* CopyXmlText(const char* text);
