/*
 * Puts the Direct3D 9 interfaces on top of the software device. Direct3DCreate9 hands out the
 * factory, whose CreateDevice builds a Device with its back buffer and wraps it; the wrapper's
 * methods check their arguments, then change the Device's state or pass the work on to it.
 * Textures, volumes and surfaces each refer to an Image, whose locked flag pairs every lock with
 * an unlock. Creation methods null their output before the remaining checks, so a refused request
 * leaves null there. Once the device is lost, draws do nothing and Present fails until Reset
 * succeeds.
 */
#include <algorithm>
#include <array>
#include <memory>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/SoftwareDevice.h"
#include "platform/d3d9/d3d9.h"

using d3d9sw::Device;
using d3d9sw::Hold;
using d3d9sw::Image;

ULONG D3DUnknown::Release()
{
    // The count is kept in a local because references_ is gone once the object has deleted itself.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

namespace {

// Four-component registers [start, start + vectors), refused whole when the
// range leaves the file.
template <class Value, std::size_t Count>
HRESULT SetRegisters(std::array<std::array<Value, 4>, Count>& registers, UINT start, const Value* values, UINT vectors)
{
    // Comparing with Count - start avoids a sum that could wrap: start 1 with 0xFFFFFFFF vectors
    // would add up to 0. With 32 registers and start 30, two vectors pass and three are refused.
    // The first test keeps the subtraction from going below zero.
    if (values == nullptr || start > UINT(Count) || vectors > UINT(Count) - start)
        return D3DERR_INVALIDCALL;
    for (UINT k = 0; k < vectors; ++k)
        std::copy(values + 4 * k, values + 4 * k + 4, registers[start + k].begin());
    return D3D_OK;
}

// An image takes one lock at a time, whatever part of it was asked for. TakeLockFailure is
// consulted only if the image is not already locked, and it can refuse the lock as well. The
// caller gets a pointer straight into the image's memory.
HRESULT LockImage(Image& image, void** bits, DWORD flags)
{
    (void)flags;
    if (image.locked || d3d9sw::TakeLockFailure())
        return D3DERR_INVALIDCALL;
    image.locked = true;
    *bits = image.bytes.data();
    return D3D_OK;
}

// Nothing is copied back, since the caller wrote into the image itself. An unlock without a lock
// is an error.
HRESULT UnlockImage(Image& image)
{
    if (!image.locked)
        return D3DERR_INVALIDCALL;
    image.locked = false;
    return D3D_OK;
}

// Does no checking, so the rectangle must have passed InsideImage. With 4-byte texels and a row
// pitch of 64, left 3 and top 2 give 2 * 64 + 3 * 4 = 140.
uint8_t* Offset(Image& image, const RECT* rect)
{
    if (rect == nullptr)
        return image.bytes.data();
    return image.bytes.data() + size_t(rect->top) * size_t(image.rowPitch) +
           size_t(rect->left) * size_t(d3d9sw::BytesPerTexel(image.format));
}

// Null stands for the whole image. Right and bottom are exclusive, so they may equal the width and
// height, and an empty rectangle is refused.
bool InsideImage(const Image& image, const RECT* rect)
{
    return rect == nullptr || (rect->left >= 0 && rect->top >= 0 && rect->left < rect->right &&
                               rect->top < rect->bottom && rect->right <= image.width && rect->bottom <= image.height);
}

HRESULT LockRectOf(Image& image, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    void* bits = nullptr;
    // Checked before locking, so that a refused rectangle does not leave the image locked.
    if (locked == nullptr || !InsideImage(image, rect))
        return D3DERR_INVALIDCALL;
    const HRESULT hr = LockImage(image, &bits, flags);
    if (FAILED(hr))
        return hr;
    locked->pBits = Offset(image, rect);
    // The pitch is that of the whole image even for a partial rectangle, because the rows stay
    // where they are in memory.
    locked->Pitch = image.rowPitch;
    return D3D_OK;
}

// Expects desc to be non-null; both callers test it first.
void Describe(const Image& image, D3DSURFACE_DESC* desc)
{
    desc->Format = image.format;
    desc->Usage = 0;
    desc->Pool = D3DPOOL_MANAGED;
    desc->Width = UINT(image.width);
    desc->Height = UINT(image.height);
}

std::shared_ptr<Image> MakeImage(D3DFORMAT format, UINT width, UINT height, UINT depth)
{
    auto image = std::make_shared<Image>();
    // Without the clamp a large UINT would turn negative as an int. A width of 0xFFFFFFFF becomes
    // 2147483647, which Allocate then refuses as too big; it refuses sizes of 0 as well.
    if (!image->Allocate(format, int(std::min<UINT>(width, INT32_MAX)), int(std::min<UINT>(height, INT32_MAX)),
                         int(std::min<UINT>(depth, INT32_MAX))))
        return nullptr;
    return image;
}

// On the platform 0 levels asks for a full mip chain; here it is accepted and gives a single
// level, just as 1 does.
bool OneLevel(UINT levels)
{
    return levels <= 1;
}

}  // namespace

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // Level 0 is the sole level a texture has, so any other number is an error.
    return level == 0 ? LockRectOf(*image_, locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    return level == 0 ? UnlockImage(*image_) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level != 0 || desc == nullptr)
        return D3DERR_INVALIDCALL;
    Describe(*image_, desc);
    return D3D_OK;
}

// Only whole volumes are locked (the box must be null).
HRESULT IDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* locked, const void* box, DWORD flags)
{
    void* bits = nullptr;
    if (level != 0 || locked == nullptr || box != nullptr)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = LockImage(*image_, &bits, flags);
    if (FAILED(hr))
        return hr;
    locked->pBits = bits;
    locked->RowPitch = image_->rowPitch;
    // The distance in bytes from one depth slice to the next.
    locked->SlicePitch = image_->slicePitch;
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(UINT level)
{
    return level == 0 ? UnlockImage(*image_) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // Whether a surface can be locked is fixed when it is created, by the lockable argument or the
    // back buffer's flag.
    return lockable_ ? LockRectOf(*image_, locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    // Needs no test of lockable_: LockRect never set the flag on such a surface, so UnlockImage
    // refuses it.
    return UnlockImage(*image_);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    Describe(*image_, desc);
    return D3D_OK;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    struct Direct3D : IDirect3D9 {};
    // Any other SDK version gets null, so callers must test the result.
    return sdkVersion == D3D_SDK_VERSION ? new Direct3D : nullptr;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != D3DADAPTER_DEFAULT || caps == nullptr)
        return D3DERR_INVALIDCALL;
    const d3d9sw::DeviceLimits limits = d3d9sw::GetDeviceLimits();
    *caps = D3DCAPS9{};
    // The structure has just been zeroed, so a capability not set below reads as absent.
    caps->DeviceType = type;
    caps->MaxTextureWidth = caps->MaxTextureHeight = limits.maxTextureWidth;
    caps->MaxVolumeExtent = limits.maxVolumeExtent;
    caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* parameters,
                                 IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || parameters == nullptr)
        return D3DERR_INVALIDCALL;
    // The window in the parameters wins over the focus window, and at least one of them must be
    // given.
    HWND window = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focusWindow;
    // An unknown format is accepted because MakeBackBuffer makes A8R8G8B8 in either case.
    const bool format =
        parameters->BackBufferFormat == D3DFMT_A8R8G8B8 || parameters->BackBufferFormat == D3DFMT_UNKNOWN;
    if (window == nullptr || !format || parameters->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    auto software = std::make_unique<Device>(window, *parameters, d3d9sw::ShadingThreads());
    // If this fails, the unique_ptr destroys the half-built device.
    if (!software->MakeBackBuffer(*parameters))
        return D3DERR_OUTOFVIDEOMEMORY;
    *device = new IDirect3DDevice9(std::move(software));
    return D3D_OK;
}

IDirect3DDevice9::IDirect3DDevice9(std::unique_ptr<Device> device) : device_(std::move(device))
{
}

IDirect3DDevice9::~IDirect3DDevice9() = default;

HRESULT IDirect3DDevice9::TestCooperativeLevel()
{
    // A lost device is reported as ready for Reset straight away, so a caller that polls here need
    // not wait through a D3DERR_DEVICELOST phase.
    return device_->Lost() ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    // The loss is cleared only after the new back buffer exists; if making it fails, the device
    // stays as it was. Success also points the render target at the new back buffer, while
    // textures, transforms, constants and the shader are kept.
    if (parameters == nullptr || !device_->MakeBackBuffer(*parameters))
        return D3DERR_INVALIDCALL;
    device_->Restore();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND window, const RGNDATA*)
{
    // The source and destination rectangles and the dirty region are ignored: the whole back
    // buffer is copied.
    return device_->Present(window);
}

HRESULT IDirect3DDevice9::BeginScene()
{
    // DrawStrip does its work before it returns, so there is no scene to open or finish, and the
    // pairing with EndScene is not checked.
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    return D3D_OK;
}

// There is no depth or stencil buffer: only the target is cleared.
HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float, DWORD)
{
    // Partial clears are refused; a clear covers the whole target.
    if (count != 0 || rects != nullptr)
        return D3DERR_INVALIDCALL;
    return (flags & D3DCLEAR_TARGET) != 0 ? device_->Clear(colour) : D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL,
                                        IDirect3DTexture9** texture, HANDLE*)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const DWORD limit = d3d9sw::GetDeviceLimits().maxTextureWidth;
    // A width or height of 0 gets past this test and is refused in Image::Allocate.
    if (!OneLevel(levels) || usage != 0 || width > limit || height > limit)
        return D3DERR_INVALIDCALL;
    std::shared_ptr<Image> image = MakeImage(format, width, height, 1);
    if (!image)
        return D3DERR_INVALIDCALL;
    *texture = new IDirect3DTexture9(std::move(image));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                              D3DFORMAT format, D3DPOOL, IDirect3DVolumeTexture9** texture, HANDLE*)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const DWORD limit = d3d9sw::GetDeviceLimits().maxVolumeExtent;
    // Depth is held to the same limit as width and height.
    if (!OneLevel(levels) || usage != 0 || width > limit || height > limit || depth > limit)
        return D3DERR_INVALIDCALL;
    std::shared_ptr<Image> image = MakeImage(format, width, height, depth);
    if (!image)
        return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new IDirect3DVolumeTexture9(std::move(image));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                             DWORD, BOOL lockable, IDirect3DSurface9** surface, HANDLE*)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (multisample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    std::shared_ptr<Image> image = MakeImage(format, width, height, 1);
    // The size is not compared with the device limits here; Image::Allocate alone bounds it.
    if (!image)
        return D3DERR_INVALIDCALL;
    *surface = new IDirect3DSurface9(std::move(image), lockable != 0);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    if (shader == nullptr)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // The code buffer starts with its own length (d3dx9.h's assembler).
    if (function == nullptr)
        return D3DERR_INVALIDCALL;
    d3d9sw::ShaderProgram program;
    // function[0] is the program's length in bytes and the program starts one word later, as
    // CodeBuffer in D3DX.cpp lays it out. The caller's buffer must really hold that many bytes
    // after the first word.
    if (!d3d9sw::ShaderProgram::Deserialize(reinterpret_cast<const uint8_t*>(function + 1), function[0], program))
        return D3DERR_INVALIDCALL;
    *shader = new IDirect3DPixelShader9(std::move(program));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    if (index != 0 || surface == nullptr)
        return D3DERR_INVALIDCALL;
    // The device takes its own reference, so the caller may release the surface afterwards. Null
    // was refused above because Clear and DrawStrip use the target without testing it.
    Hold(device_->renderTarget, surface);
    return D3D_OK;
}

// Adds a reference for the caller, who has to release the surface when done with it.
HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (index != 0 || surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = device_->renderTarget;
    (*surface)->AddRef();
    return D3D_OK;
}

// There is no depth buffer to set; null is what the preview asks for.
HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    return surface == nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    // The slots follow the order in which DrawStrip multiplies them. A state not listed falls out
    // of the switch and is refused.
    switch (state) {
    case D3DTS_WORLD: device_->transforms[0] = *matrix; return D3D_OK;
    case D3DTS_VIEW: device_->transforms[1] = *matrix; return D3D_OK;
    case D3DTS_PROJECTION: device_->transforms[2] = *matrix; return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

// Every pixel is written (no depth test, blending or alpha test), so only
// culling changes what a draw does; the other states are taken and kept
// as the platform takes them.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state == D3DRS_CULLMODE)
        device_->cullMode = value;
    // These would change the resulting pixels and cannot be honoured, so turning them on is an
    // error while turning them off succeeds.
    if ((state == D3DRS_ALPHABLENDENABLE || state == D3DRS_ALPHATESTENABLE) && value != 0)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= DWORD(d3d9sw::kSamplers))
        return D3DERR_INVALIDCALL;
    d3d9sw::SamplerStates& states = device_->samplers[sampler];
    switch (type) {
    case D3DSAMP_ADDRESSU: states.address[0] = value; break;
    case D3DSAMP_ADDRESSV: states.address[1] = value; break;
    case D3DSAMP_ADDRESSW: states.address[2] = value; break;
    case D3DSAMP_BORDERCOLOR: states.border = value; break;
    case D3DSAMP_MAGFILTER: states.magFilter = value; break;
    case D3DSAMP_MINFILTER: states.minFilter = value; break;
    // Accepted without effect, since textures have one level and there is nothing to filter
    // between.
    case D3DSAMP_MIPFILTER: break;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= DWORD(d3d9sw::kSamplers))
        return D3DERR_INVALIDCALL;
    // A null texture empties the stage, and sampling it then yields zeros.
    Hold(device_->textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    // Not checked here: a vertex format that ReadLayout cannot handle is reported by the next
    // draw.
    device_->fvf = fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    // Null is allowed, but DrawStrip refuses to draw until a shader is set again.
    Hold(device_->pixelShader, shader);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* values, UINT vectors)
{
    // The values belong to the device and not to the shader, so they survive a change of shader.
    return SetRegisters(device_->constants.floats, start, values, vectors);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantI(UINT start, const int* values, UINT vectors)
{
    return SetRegisters(device_->constants.ints, start, values, vectors);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count)
{
    // Booleans take one value per register instead of four, so SetRegisters does not fit; the
    // range test avoids wrapping in the same way.
    if (values == nullptr || start > UINT(d3d9sw::kBoolRegisters) || count > UINT(d3d9sw::kBoolRegisters) - start)
        return D3DERR_INVALIDCALL;
    for (UINT k = 0; k < count; ++k)
        device_->constants.bools[start + k] = values[k] != 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride)
{
    // DrawStrip knows just this one primitive type.
    if (type != D3DPT_TRIANGLESTRIP)
        return D3DERR_INVALIDCALL;
    if (device_->Lost())
        return D3D_OK;  // as on the platform: nothing drawn until the Reset
    return device_->DrawStrip(primitives, vertices, stride);
}
