#include "max/simulator/scripts/ErrMsg.h"

void ErrMsg::sprin1(std::wstring& out) const
{
    // The wide copy is cached in the string, which this call must not change.
    iString text(message);
    out += text.ToWide();
    out += L'\n';
}
