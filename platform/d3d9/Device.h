/*
 * Holds the state set through IDirect3DDevice9 together with the operations that use it. The
 * interface's setters write the public fields directly, and a draw reads them when it runs. The
 * interface pointers among them own references, so they are changed through Hold and let go in the
 * destructor.
 */
#pragma once

#include <array>
#include <memory>

#include "platform/d3d9/Image.h"
#include "platform/d3d9/RowPool.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/TexelFilter.h"
#include "platform/d3d9/d3d9.h"

namespace d3d9sw {

// CreateDevice passes this to Device, where 0 or less means one thread per hardware thread.
int ShadingThreads();

// The state behind an IDirect3DDevice9.
class Device {
public:
    Device(HWND window, const D3DPRESENT_PARAMETERS& parameters, int threads);
    ~Device();

    bool MakeBackBuffer(const D3DPRESENT_PARAMETERS& parameters);
    void Lose() { lost_ = true; }
    bool Lost() const { return lost_; }
    void Restore() { lost_ = false; }

    HRESULT Present(HWND window);
    HRESULT Clear(D3DCOLOR colour);
    HRESULT DrawStrip(UINT primitives, const void* vertices, UINT stride);

    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* renderTarget = nullptr;
    HWND window = nullptr;
    std::array<D3DMATRIX, 3> transforms{};  // world, view, projection
    DWORD cullMode = D3DCULL_CCW;
    std::array<SamplerStates, kSamplers> samplers{};
    std::array<IDirect3DBaseTexture9*, kSamplers> textures{};
    DWORD fvf = 0;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ShaderConstants constants;

private:
    bool lost_ = false;
    RowPool pool_;
};

// Replaces a held reference: the new one is taken, the old one let go.
template <typename T>
void Hold(T*& slot, T* object)
{
    // Taking before releasing matters when object is already in the slot: a count of 1 goes to 2
    // and back instead of reaching 0 and deleting it.
    if (object != nullptr)
        object->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = object;
}

}  // namespace d3d9sw
