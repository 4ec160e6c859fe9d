// libFuzzer target of the picture decoders: any bytes, as PNG, JPEG or raw
// by their first bytes, and each decoder fed directly.

#include <cstdint>

#include <wx/image.h>

#include "installer/ui/gui/ImageLoader.h"
#include "installer/ui/gui/wxImageBuffer.h"

// Pictures that declare more pixels than the fuzzer's memory bound are
// refused by the allocator, which must not count as a finding.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxImage image;
    ImageLoader::LoadImage(image, data, static_cast<int64_t>(size));
    wxImageBuffer png;
    ImageLoader::LoadPNGArray(data, static_cast<int64_t>(size), png);
    wxImageBuffer jpeg;
    ImageLoader::LoadJPGArray(data, static_cast<int64_t>(size), jpeg);
    return 0;
}
