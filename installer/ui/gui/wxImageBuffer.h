#pragma once

#include <cstdint>

class wxImage;

// Collects a decoded picture's RGB and alpha planes and hands them to a
// wxImage without copying. Once handed over, the planes are the image's.
class wxImageBuffer {
public:
    wxImageBuffer() = default;
    virtual ~wxImageBuffer();
    wxImageBuffer(const wxImageBuffer&) = delete;
    wxImageBuffer& operator=(const wxImageBuffer&) = delete;

    // Stores the size only; Allocate makes the planes.
    virtual void SetSize(int newWidth, int newHeight);
    virtual bool Allocate();
    virtual void Free();
    // colour = A << 24 | R << 16 | G << 8 | B; (x, y) must lie inside the size.
    virtual void SetPixel(int x, int y, uint32_t colour);
    // Components in 0..1, times 256, clamped to 0..255 and rounded down.
    virtual void SetPixelF(int x, int y, const float colour[4]);

    // The image adopts the planes (it frees them with the C allocator).
    void ToImage(wxImage& image);

    int Width() const { return width; }
    int Height() const { return height; }

private:
    int width = 0;
    int height = 0;
    unsigned char* rgb = nullptr;
    unsigned char* alpha = nullptr;
    bool handedOver = false;
};

// The byte a working sample in 0..1 becomes: times 256, clamped, rounded down.
unsigned char FloatToByte(float value);
