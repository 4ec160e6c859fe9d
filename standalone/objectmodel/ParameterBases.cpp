/*
 * Makes and frees a parameter's name; only a copied name is deleted, so a borrowed one must
 * outlive its use through getName.
 */
#include "standalone/objectmodel/ParameterBases.h"

#include <cstring>

namespace GlimraUtils {

DefParamBase::DefParamBase(const char* text, int32_t copy) : ownsName(copy), name(const_cast<char*>(text))
{
    if (!copy || !text)
        return;
    const size_t length = std::strlen(text);
    name = new char[length + 1];
    std::memcpy(name, text, length + 1);
}

DefParamBase::~DefParamBase()
{
    if (ownsName)
        delete[] name;
}

}  // namespace GlimraUtils
