/*
 * Declares the interface objects through which a caller drives the software renderer.
 * Direct3DCreate9 gives the factory, its CreateDevice gives a device, and the device creates
 * textures, surfaces and shaders and takes the states for a draw. Each object carries its own
 * reference count from D3DUnknown, while pixel storage is held by shared_ptr, so an image can
 * outlive one of its holders. Image and Device are only named here, which keeps their definitions
 * out of the callers' includes.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/ShaderProgram.h"
#include "platform/win/gui/WinTypes.h"

// The Direct3D 9 subset the GPU preview calls, run in software: a device
// that presents into a headless window, 2D, volume and render-target
// surfaces in three formats, the render and sampler states a ray-marching
// pixel shader needs, triangle strips from user memory with interpolated
// texture coordinates, and pixel shaders assembled by D3DXAssembleShader
// (d3dx9.h) and interpreted per pixel. The numbers are the platform's
// published ones.

using HRESULT = int32_t;
using ULONG = uint32_t;
using INT = int32_t;
using HANDLE = void*;
using D3DCOLOR = DWORD;

constexpr HRESULT D3D_OK = 0;
// Failure codes have the top bit set, so the cast makes them negative: 0x80004005 becomes
// -2147467259. SUCCEEDED and FAILED need to look at the sign alone.
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT D3DERR_INVALIDCALL = HRESULT(0x8876086Cu);
constexpr HRESULT D3DERR_DEVICELOST = HRESULT(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = HRESULT(0x88760869u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = HRESULT(0x8876017Cu);
constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// A texel takes 4, 8 or 16 bytes in the three real formats. Names list channels from the highest
// bits down, so in little-endian memory A8R8G8B8 lies as B, G, R, A and A16B16G16R16 as R, G, B,
// A.
enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_A32B32G32R32F = 116,
};
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum D3DPRIMITIVETYPE : uint32_t { D3DPT_TRIANGLESTRIP = 5 };
enum D3DTRANSFORMSTATETYPE : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };
enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP1 = 129,
    D3DRS_WRAP2 = 130,
    D3DRS_WRAP4 = 132,
};
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : uint32_t { D3DCMP_ALWAYS = 8 };
enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4 };
enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

constexpr DWORD D3DFVF_XYZ = 0x002;
// The number of texture coordinate sets sits in bits 8 to 11: D3DFVF_TEX3 masked and shifted gives
// 0x300 >> 8 = 3.
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00, D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX1 = 0x100, D3DFVF_TEX2 = 0x200, D3DFVF_TEX3 = 0x300;
// These two-bit codes are not the component counts. Two components have code 0, so a set without
// any size flag reads as two floats.
constexpr DWORD D3DFVF_TEXTUREFORMAT1 = 3, D3DFVF_TEXTUREFORMAT2 = 0, D3DFVF_TEXTUREFORMAT3 = 1,
                D3DFVF_TEXTUREFORMAT4 = 2;
// Each set owns two bits from bit 16 up, so set must be 0 to 7. For set 1 the shift is 18, and
// D3DFVF_TEXCOORDSIZE3(1) is 1 << 18 = 0x40000.
constexpr DWORD D3DFVF_TEXCOORDSIZE1(int set)
{
    return D3DFVF_TEXTUREFORMAT1 << (set * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE2(int set)
{
    return D3DFVF_TEXTUREFORMAT2 << (set * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE3(int set)
{
    return D3DFVF_TEXTUREFORMAT3 << (set * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE4(int set)
{
    return D3DFVF_TEXTUREFORMAT4 << (set * 2 + 16);
}

constexpr DWORD D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4;
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DUSAGE_RENDERTARGET = 1;
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20, D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
// Each channel is cut to its low 8 bits, so 256 becomes 0 rather than spilling into its neighbour.
// (255, 10, 20, 30) gives 0xFF0A141E.
constexpr D3DCOLOR D3DCOLOR_ARGB(DWORD a, DWORD r, DWORD g, DWORD b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
// The minor number is not masked and must stay below 256. Version 2.0 gives 0xFFFF0200.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor)
{
    return 0xFFFF0000u | (major << 8) | minor;
}

// Indexed m[row][column] for row vectors multiplied from the left, so a translation stands in
// m[3][0] to m[3][2].
struct D3DMATRIX {
    float m[4][4];
};

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD MaxTextureWidth, MaxTextureHeight;
    DWORD MaxVolumeExtent;
    DWORD PixelShaderVersion;
};

// In windowed mode a back buffer width and height of 0 take the size of the window.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth, BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// Pitch is the distance in bytes from one row to the next, so rows must be stepped by it and not
// by width times texel size.
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

// Texel (x, y, z) starts at pBits + z * SlicePitch + y * RowPitch + x * the texel's bytes.
struct D3DLOCKED_BOX {
    INT RowPitch;
    INT SlicePitch;
    void* pBits;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Width, Height;
};

struct RGNDATA;

namespace d3d9sw {
struct Image;
class Device;
}  // namespace d3d9sw

// Reference counting as the platform's objects count: created with one
// reference, deleted when Release brings it to 0.
class D3DUnknown {
public:
    ULONG AddRef() { return ++references_; }
    // Returns the references left, so 0 tells the caller that the object is gone and its pointer
    // must not be used again.
    ULONG Release();

protected:
    D3DUnknown() = default;
    // A copy would carry a count unrelated to the pointers that refer to it, so copying is ruled
    // out.
    D3DUnknown(const D3DUnknown&) = delete;
    D3DUnknown& operator=(const D3DUnknown&) = delete;
    // Virtual so that deleting through this base runs the derived destructor; protected so that
    // holders of a base pointer must go through Release.
    virtual ~D3DUnknown() = default;

private:
    std::atomic<ULONG> references_{1};
};

// A texture or a volume texture, bound to a sampler stage.
class IDirect3DBaseTexture9 : public D3DUnknown {
public:
    // The pointer is followed without a check, so a texture must be built with an image. The
    // reference lasts as long as something still holds that image.
    const d3d9sw::Image& Texels() const { return *image_; }

protected:
    explicit IDirect3DBaseTexture9(std::shared_ptr<d3d9sw::Image> image) : image_(std::move(image)) {}
    std::shared_ptr<d3d9sw::Image> image_;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    explicit IDirect3DTexture9(std::shared_ptr<d3d9sw::Image> image) : IDirect3DBaseTexture9(std::move(image)) {}
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    explicit IDirect3DVolumeTexture9(std::shared_ptr<d3d9sw::Image> image) : IDirect3DBaseTexture9(std::move(image)) {}
    // A second lock before UnlockBox fails with D3DERR_INVALIDCALL.
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const void* box, DWORD flags);
    HRESULT UnlockBox(UINT level);
};

class IDirect3DSurface9 : public D3DUnknown {
public:
    explicit IDirect3DSurface9(std::shared_ptr<d3d9sw::Image> image, bool lockable)
        : image_(std::move(image)),
          lockable_(lockable)
    {
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    d3d9sw::Image& Pixels() { return *image_; }

private:
    std::shared_ptr<d3d9sw::Image> image_;
    bool lockable_;
};

class IDirect3DPixelShader9 : public D3DUnknown {
public:
    explicit IDirect3DPixelShader9(d3d9sw::ShaderProgram program) : program_(std::move(program)), decoded_(program_) {}
    const d3d9sw::ShaderProgram& Program() const { return program_; }
    const d3d9sw::DecodedShader& Decoded() const { return decoded_; }

private:
    // Must stay declared before decoded_: members are initialised in declaration order, and
    // decoded_ is built from program_. Swapped, it would read a program not yet constructed.
    d3d9sw::ShaderProgram program_;
    d3d9sw::DecodedShader decoded_;
};

class IDirect3DDevice9;

class IDirect3D9 : public D3DUnknown {
public:
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);
};

// Returns null for a version other than D3D_SDK_VERSION; otherwise the caller owns one reference.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

class IDirect3DDevice9 : public D3DUnknown {
public:
    explicit IDirect3DDevice9(std::unique_ptr<d3d9sw::Device> device);
    // Defined out of line because destroying the unique_ptr needs the complete Device type, which
    // is only declared here.
    ~IDirect3DDevice9() override;

    // After Present has reported D3DERR_DEVICELOST this gives D3DERR_DEVICENOTRESET, until a Reset
    // succeeds and it returns D3D_OK again.
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared);
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared);
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader);

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    // Hands the caller a new reference, to be released even when the surface was only looked at.
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT SetFVF(DWORD fvf);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    // vectors counts registers of four values, here and for the integer constants: 2 reads 8
    // floats. The boolean call counts single values.
    HRESULT SetPixelShaderConstantF(UINT start, const float* values, UINT vectors);
    HRESULT SetPixelShaderConstantI(UINT start, const int* values, UINT vectors);
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count);
    // A strip shares edges, so n primitives read n + 2 vertices: 2 triangles take 4. The stride is
    // in bytes and must agree with the layout given to SetFVF.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride);

    d3d9sw::Device& Software() { return *device_; }

private:
    std::unique_ptr<d3d9sw::Device> device_;
};
