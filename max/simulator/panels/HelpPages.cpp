/*
 * Hands addresses to win::OpenDocument as UTF-8: a help page's name is appended to the fixed base
 * address and goes through OpenURL, which takes a null address as empty.
 */
#include "max/simulator/panels/HelpPages.h"

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "platform/win/DocumentOpener.h"

namespace {

constexpr const char* kDocumentation = "https://docs.kindralis.example/";

}  // namespace

void OpenURL(HWND, const wchar_t* url)
{
    const std::string address = WideToUtf8(url ? url : L"");
    if (!win::OpenDocument(address))
        LogPrintf("Kindralis: could not open %s\n", address.c_str());
}

void OpenHelpPage(HWND owner, const char* page)
{
    OpenURL(owner, Utf8ToWide(std::string(kDocumentation) + page).c_str());
}
