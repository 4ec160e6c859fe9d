#pragma once

#include <memory>
#include <string>

#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/Texmap.h"

// The host's bitmap texture: one PNG or JPEG file over the unit square of
// the shade context's UVW, repeated outside it, nearest pixel, v up. The
// file is read when LoadMapFiles asks (Update asks while none is held);
// what cannot be read renders transparent black and says why in LoadError.
class BitmapTex : public Texmap {
public:
    static constexpr Class_ID kClassID{0x240, 0};

    Class_ID ClassID() override { return kClassID; }
    // A new name drops the image of the old one.
    void SetMapName(const wchar_t* name);
    const wchar_t* GetMapName() const { return name_.c_str(); }
    // Reads the named file unless its image is held; nonzero when one is.
    // On failure the reason (the file and why) is in LoadError.
    int LoadMapFiles(TimeValue t);
    // The image held, or null.
    Bitmap* GetBitmap(TimeValue) { return image_.get(); }
    const std::string& LoadError() const { return error_; }

    AColor EvalColor(ShadeContext& context) override;
    void Update(TimeValue t, Interval& valid) override;
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;

private:
    std::wstring name_;
    std::unique_ptr<Bitmap> image_;
    std::string error_;
};
