/*
 * Gathers pixels in two malloc planes, RGB and alpha, for a wxImage to adopt. SetSize, Allocate,
 * the pixel writers and ToImage run in that order, and handedOver then keeps Free off the planes
 * until the next Allocate.
 */
#include "installer/ui/gui/wxImageBuffer.h"

#include <cstdlib>

#include <wx/image.h>

wxImageBuffer::~wxImageBuffer()
{
    Free();
}

void wxImageBuffer::SetSize(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
}

bool wxImageBuffer::Allocate()
{
    if (width <= 0 || height <= 0)
        return false;
    Free();
    // Cleared only after Free, which must still see that the old planes belong to an image.
    handedOver = false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    rgb = static_cast<unsigned char*>(std::malloc(pixels * 3));
    alpha = static_cast<unsigned char*>(std::malloc(pixels));
    if (rgb && alpha)
        return true;
    // One plane may exist; free accepts the null one.
    Free();
    return false;
}

void wxImageBuffer::Free()
{
    if (handedOver)
        return;
    std::free(rgb);
    std::free(alpha);
    rgb = nullptr;
    alpha = nullptr;
}

void wxImageBuffer::SetPixel(int x, int y, uint32_t colour)
{
    // With width 10, pixel (3, 2) is index 23, RGB bytes 69-71.
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    rgb[at * 3] = static_cast<unsigned char>(colour >> 16);
    rgb[at * 3 + 1] = static_cast<unsigned char>(colour >> 8);
    rgb[at * 3 + 2] = static_cast<unsigned char>(colour);
    alpha[at] = static_cast<unsigned char>(colour >> 24);
}

unsigned char FloatToByte(float value)
{
    const float scaled = value * 256.0f;
    // The negated test also sends NaN to 0; 0.5 becomes 128.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled > 255.0f)
        return 255;
    return static_cast<unsigned char>(scaled);
}

void wxImageBuffer::SetPixelF(int x, int y, const float colour[4])
{
    const uint32_t r = FloatToByte(colour[0]);
    const uint32_t g = FloatToByte(colour[1]);
    const uint32_t b = FloatToByte(colour[2]);
    const uint32_t a = FloatToByte(colour[3]);
    SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
}

void wxImageBuffer::ToImage(wxImage& image)
{
    if (!rgb || !alpha) {
        image.Destroy();
        return;
    }
    handedOver = true;
    image.Create(width, height, rgb, alpha, false);
}
