/*
 * Escapes text for XML in a single pass into a new string, so the ampersand of an inserted entity
 * is not escaped again: a<b becomes a&lt;b.
 */
#include "installer/engine/util/XmlEntities.h"

const XmlEntity XmlEntities[5] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'\'', "&apos;"}, {'"', "&quot;"}, {'>', "&gt;"},
};

std::string EscapeXml(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const XmlEntity* hit = nullptr;
        for (const XmlEntity& e : XmlEntities)
            if (e.character == *p)
                hit = &e;
        if (hit)
            out += hit->text;
        else
            out += *p;
    }
    return out;
}
