/*
 * Samples an image file as a repeating texture. The name comes from SetMapName or a saved chunk,
 * LoadMapFiles or Update reads the file into image_, and EvalColor then picks one pixel without
 * filtering. A new name drops the held image, so the next load reads the new file.
 */
#include "platform/maxsdk/sdk/BitmapTex.h"

#include <algorithm>
#include <cmath>

#include "platform/maxsdk/ImageFile.h"
#include "platform/win/WideText.h"

namespace {

constexpr USHORT kNameChunk = 0x1230;

// The pixel of a texture coordinate along an axis of n pixels, the unit
// interval repeated.
int PixelOf(float coordinate, int n)
{
    const float fraction = coordinate - std::floor(coordinate);
    // A coordinate such as -1e-9 gives a fraction that rounds to 1 and so the index n; the clamp
    // brings it back to n - 1.
    return std::clamp(int(fraction * float(n)), 0, n - 1);
}

}  // namespace

void BitmapTex::SetMapName(const wchar_t* name)
{
    const std::wstring next = name ? name : L"";
    if (next == name_)
        return;
    name_ = next;
    image_.reset();
    error_.clear();
}

int BitmapTex::LoadMapFiles(TimeValue)
{
    if (image_)
        return 1;
    if (name_.empty()) {
        error_ = "the bitmap texture names no file";
        return 0;
    }
    error_.clear();
    image_ = ReadImageFile(win::WideToUtf8(name_), error_);
    return image_ ? 1 : 0;
}

AColor BitmapTex::EvalColor(ShadeContext& context)
{
    const Point3 uvw = context.UVW();
    if (!image_ || !std::isfinite(uvw.x) || !std::isfinite(uvw.y))
        return AColor(0, 0, 0, 0);
    const int x = PixelOf(uvw.x, image_->Width());
    // Rows are stored from the top while v grows upwards, so v = 0 reads the bottom row.
    const int y = image_->Height() - 1 - PixelOf(uvw.y, image_->Height());
    return image_->At(x, y);
}

void BitmapTex::Update(TimeValue t, Interval&)
{
    // A failed load leaves image_ null, so the next Update tries the file again.
    if (!image_ && !name_.empty())
        LoadMapFiles(t);
}

IOResult BitmapTex::Save(ISave* save)
{
    save->BeginChunk(kNameChunk);
    const IOResult written = save->WriteWString(name_.c_str());
    save->EndChunk();
    return written;
}

IOResult BitmapTex::Load(ILoad* load)
{
    while (load->OpenChunk() == IO_OK) {
        wchar_t* name = nullptr;
        if (load->CurChunkID() == kNameChunk && load->ReadWStringChunk(&name) == IO_OK)
            SetMapName(name);
        load->CloseChunk();
    }
    return IO_OK;
}
