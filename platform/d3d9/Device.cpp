/*
 * Draws triangle strips in software and copies the back buffer to a window. DrawStrip reads the
 * vertices by the FVF code, takes them to clip space and passes the triangles to the rasterizer,
 * which calls back with batches of pixels; the pixel shader colours each batch, sampling through
 * BoundTextures, and the results are stored in the render target's image. MakeBackBuffer has to
 * succeed before Present, Clear or DrawStrip is used, since these follow the surface pointers it
 * sets.
 */
#include "platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/d3d9/Rasterizer.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/Window.h"

namespace d3d9sw {

namespace {

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    for (int k = 0; k < 4; ++k)
        m.m[k][k] = 1.0f;
    return m;
}

// Row vectors, as the platform multiplies: v' = v M.
Float4 Transform(const Float4& v, const D3DMATRIX& m)
{
    Float4 out{};
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
    return out;
}

int CountThreads(int wanted)
{
    // The standard lets hardware_concurrency return 0 when the count is unknown, so at least one
    // thread is assumed.
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    return wanted > 0 ? wanted : hardware;
}

// The vertex layout of a position and texture coordinate sets.
struct VertexLayout {
    int sets = 0;
    std::array<int, kTexcoordRegisters> sizes{};
    UINT bytes = 0;
};

// Accepts an untransformed position plus texture coordinate sets and refuses any other vertex
// component. For 0x10202 there are two sets, the first of three floats and the second of two, so a
// vertex takes 12 + 12 + 8 = 32 bytes.
bool ReadLayout(DWORD fvf, VertexLayout& layout)
{
    if ((fvf & 0xF) != D3DFVF_XYZ || (fvf & ~(0xFFFF0000u | D3DFVF_TEXCOUNT_MASK | 0xF)) != 0)
        return false;
    layout.sets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field can hold more sets than there are registers; this check keeps the loop
    // inside sizes.
    if (layout.sets > kTexcoordRegisters)
        return false;
    layout.bytes = 3 * sizeof(float);
    for (int s = 0; s < layout.sets; ++s) {
        static const int kSizes[4] = {2, 3, 4, 1};  // by the two format bits of the set
        layout.sizes[size_t(s)] = kSizes[(fvf >> (s * 2 + 16)) & 3];
        layout.bytes += UINT(layout.sizes[size_t(s)]) * sizeof(float);
    }
    return true;
}

// The floats are copied with memcpy because the caller's vertex data need not be aligned.
// Components that a set lacks keep their defaults, so a set of two floats (u, v) becomes (u, v, 0,
// 1).
ClipVertex ReadVertex(const uint8_t* at, const VertexLayout& layout, const D3DMATRIX& transform)
{
    ClipVertex v;
    float position[3];
    std::memcpy(position, at, sizeof position);
    v.position = Transform({position[0], position[1], position[2], 1.0f}, transform);
    at += sizeof position;
    for (int s = 0; s < layout.sets; ++s) {
        Float4 t{0, 0, 0, 1};
        std::memcpy(t.data(), at, size_t(layout.sizes[size_t(s)]) * sizeof(float));
        v.texcoords[size_t(s)] = t;
        at += size_t(layout.sizes[size_t(s)]) * sizeof(float);
    }
    return v;
}

// With row vectors the product applies a first and then b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

// Looks up the device's textures and sampler states at the moment of sampling. It keeps a
// reference to the device, not a copy, so the bindings must not change while a draw is running. A
// sampler without a texture gives zeros for the requested lanes.
class BoundTextures : public TexelSource {
public:
    explicit BoundTextures(const Device& device) : device_(device) {}
    void Sample(int sampler, const LaneFloat4& coordinates, LaneMask lanes, LaneFloat4& texels) const override
    {
        const IDirect3DBaseTexture9* texture = device_.textures[size_t(sampler)];
        if (texture == nullptr) {
            texels.Zero(lanes);
            return;
        }
        FilterTexels(texture->Texels(), device_.samplers[size_t(sampler)], coordinates, lanes, texels);
    }

private:
    const Device& device_;
};

// The packed colour is ARGB while Float4 is red first: 0xFF8000FF becomes about (0.502, 0, 1, 1).
Float4 ColourOf(D3DCOLOR colour)
{
    return {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
            ((colour >> 24) & 0xFF) / 255.0f};
}

}  // namespace

// The presentation parameters are not used here. The back buffer is made by a separate call to
// MakeBackBuffer, which can report failure where a constructor has no result to return.
Device::Device(HWND presentWindow, const D3DPRESENT_PARAMETERS&, int threads)
    : window(presentWindow),
      pool_(CountThreads(threads))
{
    transforms = {Identity(), Identity(), Identity()};
}

Device::~Device()
{
    // The render target and the back buffer may be one surface; each slot has its own reference,
    // so both are let go. The casts give the Hold template a typed pointer to deduce from.
    Hold(renderTarget, static_cast<IDirect3DSurface9*>(nullptr));
    Hold(backBuffer, static_cast<IDirect3DSurface9*>(nullptr));
    Hold(pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
    for (IDirect3DBaseTexture9*& texture : textures)
        Hold(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
}

// A size of 0 takes the window's client area, as the platform does.
bool Device::MakeBackBuffer(const D3DPRESENT_PARAMETERS& parameters)
{
    int width = int(parameters.BackBufferWidth), height = int(parameters.BackBufferHeight);
    RECT client{};
    // Only a dimension given as 0 is taken from the window: 0 x 600 keeps its height of 600.
    if ((width == 0 || height == 0) && GetClientRect(window, &client)) {
        width = width == 0 ? int(client.right - client.left) : width;
        height = height == 0 ? int(client.bottom - client.top) : height;
    }
    auto image = std::make_shared<Image>();
    // A window can have an empty client area, for instance when minimized. Allocate refuses a size
    // of 0, so at least one pixel each way is asked for. On failure the old buffers stay in place.
    if (!image->Allocate(D3DFMT_A8R8G8B8, std::max(width, 1), std::max(height, 1), 1))
        return false;
    auto* surface = new IDirect3DSurface9(image, (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    Hold(backBuffer, surface);
    Hold(renderTarget, surface);
    // Drops the creation reference once both slots hold their own; releasing it earlier could
    // destroy the surface before it was stored.
    surface->Release();
    return true;
}

// The back buffer is copied into the window's surface.
HRESULT Device::Present(HWND target)
{
    if (lost_)
        return D3DERR_DEVICELOST;
    HWND into = target != nullptr ? target : window;
    const Image& pixels = backBuffer->Pixels();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels.width;
    // A negative height makes the bitmap top-down, so its first row is the image's row 0.
    info.bmiHeader.biHeight = -pixels.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetDC(into);
    HDC memory = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        auto* words = static_cast<uint32_t*>(bits);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) {
                const uint8_t* bgra = pixels.bytes.data() + size_t(y) * size_t(pixels.rowPitch) + size_t(x) * 4;
                words[size_t(y) * size_t(pixels.width) + size_t(x)] =
                    uint32_t(bgra[2]) | (uint32_t(bgra[1]) << 8) | (uint32_t(bgra[0]) << 16);
            }
        SelectObject(memory, bitmap);
        BitBlt(windowDc, 0, 0, pixels.width, pixels.height, memory, 0, 0, SRCCOPY);
    }
    DeleteDC(memory);  // lets go of the bitmap, which can then be deleted
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    ReleaseDC(into, windowDc);
    return D3D_OK;
}

HRESULT Device::Clear(D3DCOLOR colour)
{
    Image& target = renderTarget->Pixels();
    // The colour is converted once, and Store then encodes it for whichever format the target has.
    const Float4 value = ColourOf(colour);
    for (int y = 0; y < target.height; ++y)
        for (int x = 0; x < target.width; ++x)
            target.Store(x, y, value);
    return D3D_OK;
}

// Strip triangle k is (k, k + 1, k + 2), its first two swapped for odd k,
// so that every triangle of a strip keeps the winding of the first.
HRESULT Device::DrawStrip(UINT primitives, const void* vertices, UINT stride)
{
    VertexLayout layout;
    // ReadLayout fills layout as part of this test, so layout.bytes is valid by the time the
    // stride is compared. A stride larger than the layout is fine; the extra bytes of each vertex
    // are skipped.
    if (vertices == nullptr || pixelShader == nullptr || !ReadLayout(fvf, layout) || stride < layout.bytes)
        return D3DERR_INVALIDCALL;
    // World is applied first, then view, then projection.
    const D3DMATRIX transform = Multiply(Multiply(transforms[0], transforms[1]), transforms[2]);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    std::vector<ClipVertex> clip;
    // A strip of n triangles has n + 2 vertices. Each is transformed once here and then copied
    // into the triangles that share it.
    for (UINT k = 0; k < primitives + 2; ++k)
        clip.push_back(ReadVertex(bytes + size_t(k) * stride, layout, transform));
    std::vector<std::array<ClipVertex, 3>> triangles;
    // For k = 1 this gives vertices (2, 1, 3) instead of (1, 2, 3).
    for (UINT k = 0; k < primitives; ++k)
        triangles.push_back(k % 2 == 0 ? std::array{clip[k], clip[k + 1], clip[k + 2]}
                                       : std::array{clip[k + 1], clip[k], clip[k + 2]});
    // Apply works on a copy, so the device's constants keep the caller's values for the next draw.
    ShaderConstants drawConstants = constants;
    drawConstants.Apply(pixelShader->Program());
    const DecodedShader& program = pixelShader->Decoded();
    const BoundTextures source(*this);
    Image& target = renderTarget->Pixels();
    // Any cull mode other than the two named ones draws both sides.
    const Cull cull = cullMode == D3DCULL_CW    ? Cull::Clockwise
                      : cullMode == D3DCULL_CCW ? Cull::CounterClockwise
                                                : Cull::None;
    // The callback refers to locals of this call, so it must not run after RasterizeTriangles has
    // returned.
    RasterizeTriangles(triangles, cull, target.width, target.height, layout.sets, pool_, [&](const PixelBatch& batch) {
        LaneFloat4 colours;
        program.Run(drawConstants, batch.texcoords, batch.count, source, colours);
        for (int l = 0; l < batch.count; ++l)  // in lane order: a later triangle's pixel last
            target.Store(batch.x[size_t(l)], batch.y, colours.Lane(l));
    });
    return D3D_OK;
}

}  // namespace d3d9sw
