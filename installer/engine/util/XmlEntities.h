#pragma once

#include <string>

// The five predefined entities, in the order they are tried.
struct XmlEntity {
    char character;
    const char* text;
};
extern const XmlEntity XmlEntities[5];

// The text with each of the five characters replaced by its entity.
std::string EscapeXml(const char* text);
