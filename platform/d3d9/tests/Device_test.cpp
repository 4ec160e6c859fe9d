/*
 * Runs the software device end to end through its public interface and checks the resulting pixels
 * and result codes. A typical test makes a window and device, assembles a shader, sets states,
 * draws a quad or triangle and compares the locked back buffer with values worked out by hand.
 * MakeDevice must come before the other helpers, and limits and thread counts before MakeDevice,
 * since a device takes them when it is made. TearDown restores those process-wide settings for the
 * next test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/SoftwareDevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/Window.h"
#include "platform/win/gui/tests/PlainWindow.h"

namespace {

// The order must match the vertex format the tests set: three floats of position, then one set of
// three texture coordinates, 24 bytes in all.
struct Vertex {
    float x, y, z;
    float u, v, w;
};

class DeviceFixture : public ::testing::Test {
protected:
    // The back buffer size stays 0 in the parameters, so it follows the window, and the tests can
    // count on width by height pixels.
    void MakeDevice(int width, int height)
    {
        window = MakePlainWindow(width, height);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = 1;
        // BackBufferBytes locks the back buffer, which the platform permits only with this flag.
        parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
        d3d->Release();
    }
    // The null checks matter because a failed ASSERT can end a test before everything exists.
    void TearDown() override
    {
        if (shader)
            shader->Release();
        if (device)
            device->Release();
        if (window)
            DestroyWindow(window);
        d3d9sw::SetShadingThreads(0);
        d3d9sw::SetDeviceLimits({});
        d3d9sw::FailNextLocks(0);
    }

    // Overwrites shader without releasing the old one, so a test that calls it twice must release
    // and clear shader in between, as the thread count test does.
    void UseShader(const std::string& text)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        // An ASSERT in a helper returns from the helper alone; the calling test carries on.
        ASSERT_EQ(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors), D3D_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
        // The shader object keeps its own program, so the assembled buffer can go.
        code->Release();
        device->SetPixelShader(shader);
    }

    // A quad over the whole target as a strip, its texture coordinates 0 to 1.
    void DrawScreenQuad()
    {
        // Top left, top right, bottom left, bottom right: y = 1 is the top of the target, where
        // the second texture coordinate is 0.
        const Vertex quad[4] = {{-1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0}, {-1, -1, 0, 0, 1, 0}, {1, -1, 0, 1, 1, 0}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }

    std::vector<uint8_t> BackBufferBytes()
    {
        IDirect3DSurface9* target = nullptr;
        device->GetRenderTarget(0, &target);
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
        // Copies whole rows by pitch. The tests index the result at width * 4 bytes a row, so they
        // rely on rows without padding.
        std::vector<uint8_t> out(bytes, bytes + size_t(locked.Pitch) * desc.Height);
        target->UnlockRect();
        target->Release();
        return out;
    }

    HWND window = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DPixelShader9* shader = nullptr;
};

}  // namespace

// Pixel centres lie at integer screen coordinates and every pixel of a
// screen quad is shaded exactly once: its texture coordinate is x / W, y / H,
// so adding half a texel reaches the texel centres.
TEST_F(DeviceFixture, AScreenQuadShadesEveryPixelOnceAtIntegerCentres)
{
    MakeDevice(8, 4);
    // Red and green carry the texture coordinates; alpha is a constant 0.0625, stored as 16 since
    // 255 * 0.0625 = 15.94. Pixels added up twice would show about 32.
    UseShader("ps_2_x\ndcl t0.xyz\ndef c1, 0, 0, 0, 0.0625\nmov r0, t0\nmov r0.w, c1.w\nmov oC0, r0");
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 0, 0, 0), 1.0f, 0);
    DrawScreenQuad();
    const std::vector<uint8_t> bytes = BackBufferBytes();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // A row is 8 pixels of 4 bytes, hence 32. Within a pixel the bytes run blue, green,
            // red, alpha.
            const uint8_t* bgra = &bytes[size_t(y) * 32 + size_t(x) * 4];
            // Pixel 1 expects 31.875, rounded to 32, and pixel 4 expects 127.5, rounded to 128.
            // Sampling at half-pixel centres would shift these values.
            EXPECT_EQ(bgra[2], std::lround(255.0 * x / 8)) << x << "," << y;
            EXPECT_EQ(bgra[1], std::lround(255.0 * y / 4)) << x << "," << y;
            EXPECT_EQ(bgra[3], 16) << "each pixel written once, not added";
        }
}

// D3DCULL_CCW removes triangles wound counter-clockwise on the screen,
// D3DCULL_CW clockwise ones.
TEST_F(DeviceFixture, CullingFollowsTheWindingOnTheScreen)
{
    MakeDevice(4, 4);
    UseShader("ps_2_x\ndef c1, 1, 1, 1, 1\nmov oC0, c1");
    // Top left, top right, bottom left, which runs clockwise as seen on the screen and covers
    // pixel (0, 0).
    const Vertex clockwise[3] = {{-1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {-1, -1, 0, 0, 0, 0}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    for (DWORD cull : {D3DCULL_CW, D3DCULL_CCW}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, cull);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 1, clockwise, sizeof(Vertex));
        // Byte 0 is the blue of the top left pixel: still 0 from the clear when the triangle is
        // culled, 255 when the white shader ran.
        EXPECT_EQ(BackBufferBytes()[0], cull == D3DCULL_CW ? 0 : 255) << cull;
    }
}

// Bilinear filtering of a 16-bit texture at texel centres and between
// them, border addressing outside, clamping at the edge.
TEST_F(DeviceFixture, TexturesFilterLinearlyWithTheirAddressing)
{
    MakeDevice(4, 1);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A16B16G16R16, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Two texels in R, G, B, A order: opaque black, then opaque red. There is only one row, so the
    // pitch is not needed for the copy.
    const uint16_t texels[8] = {0, 0, 0, 65535, 65535, 0, 0, 65535};
    std::memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    UseShader("ps_2_x\ndcl t0.xyz\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0");
    // Pixel x samples at u = x / 4: -0.5, 0, 0.5 and 1 texel from texel 0's
    // centre; the border is red.
    const float expected[2][4] = {{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f}};
    // In the same order as the rows of expected. Only pixel 0 differs: half its weight falls left
    // of the image, on texel 0 again when clamped (0) or on the red border (0.5).
    const DWORD modes[2] = {D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    for (int m = 0; m < 2; ++m) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, modes[m]);
        device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, D3DCOLOR_ARGB(255, 255, 0, 0));
        DrawScreenQuad();
        const std::vector<uint8_t> bytes = BackBufferBytes();
        // Byte 2 is red. Pixel 3 lies exactly on texel 1, so its neighbour beyond the edge has
        // weight 0 and the border leaves no trace.
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bytes[size_t(x) * 4 + 2], std::lround(255 * expected[m][x])) << "mode " << m << " pixel " << x;
    }
    texture->Release();
}

// A ray march through a volume (many samples, a loop) gives the same bytes
// on one thread and on eight.
TEST_F(DeviceFixture, PicturesDoNotDependOnTheThreadCount)
{
    std::vector<uint8_t> pictures[2];
    const int threads[2] = {1, 8};
    for (int k = 0; k < 2; ++k) {
        // Set before MakeDevice, because a device takes the thread count when it is made.
        d3d9sw::SetShadingThreads(threads[k]);
        // Neither 37 nor 23 is a multiple of 8, so neither rows nor columns split evenly among
        // eight threads.
        MakeDevice(37, 23);
        IDirect3DVolumeTexture9* volume = nullptr;
        ASSERT_EQ(device->CreateVolumeTexture(5, 6, 7, 1, 0, D3DFMT_A16B16G16R16, D3DPOOL_MANAGED, &volume, nullptr),
                  D3D_OK);
        D3DLOCKED_BOX box;
        ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
        auto* texels = static_cast<uint16_t*>(box.pBits);
        // Scatters the values over the 16-bit range so that neighbouring texels differ widely:
        // index 9 gives 71271 % 65536 = 5735.
        for (int i = 0; i < 5 * 6 * 7 * 4; ++i)
            texels[i] = uint16_t((i * 7919) % 65536);
        volume->UnlockBox(0);
        device->SetTexture(0, volume);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        // The first component of i0 is the repeat count, so each pixel takes 40 samples.
        const int steps[4] = {40, 0, 0, 0};
        device->SetPixelShaderConstantI(0, steps, 1);
        // Each pass fades the sum by 0.97 and adds a sample, so 40 samples add at most (1 -
        // 0.97^40) / 0.03, about 23.5. Scaled by c1.y = 0.007 that is about 0.16, well below
        // saturation, where differences would be hidden.
        UseShader(
            "ps_2_x\ndcl t0.xyz\ndcl_volume s0\ndef c1, 0.011, 0.007, 0.013, 0\ndef c2, 0.97, 0.97, 0.97, 0.97\n"
            "mov r1, c0\nmov r2, t0\nrep i0\n texld r0, r2, s0\n mad r1, r1, c2, r0\n add r2, r2, c1\nendrep\n"
            "mul_sat oC0, r1, c1.y");
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        DrawScreenQuad();
        pictures[k] = BackBufferBytes();
        volume->Release();
        // Everything is released inside the loop so the second pass starts afresh; the nulls keep
        // TearDown from releasing the same objects again.
        shader->Release();
        shader = nullptr;
        device->Release();
        device = nullptr;
        DestroyWindow(window);
        window = nullptr;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

// The limits tests set, an injected failure to lock, and a lost device that
// a Reset restores.
TEST_F(DeviceFixture, LimitsLocksAndLostDevices)
{
    // Texture width 64 and volume extent 16, set before the device is made so that it takes them.
    d3d9sw::SetDeviceLimits({64, 16});
    MakeDevice(4, 4);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    d3d->Release();
    EXPECT_EQ(caps.MaxVolumeExtent, 16u);
    EXPECT_EQ(caps.MaxTextureWidth, 64u);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);

    IDirect3DVolumeTexture9* volume = nullptr;
    // 17 is one past the extent limit and leaves the pointer null; 16, just below, is still
    // allowed.
    EXPECT_EQ(device->CreateVolumeTexture(17, 2, 2, 1, 0, D3DFMT_A16B16G16R16, D3DPOOL_MANAGED, &volume, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(volume, nullptr);
    ASSERT_EQ(device->CreateVolumeTexture(16, 2, 2, 1, 0, D3DFMT_A16B16G16R16, D3DPOOL_MANAGED, &volume, nullptr),
              D3D_OK);
    // One failure is armed: the first lock uses it up, the second succeeds, and the third fails
    // because the box is still locked.
    d3d9sw::FailNextLocks(1);
    D3DLOCKED_BOX box;
    EXPECT_EQ(volume->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    EXPECT_EQ(volume->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
    volume->UnlockBox(0);
    // The volume was not bound to a stage, so the test holds its last reference.
    EXPECT_EQ(volume->Release(), 0u);

    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    d3d9sw::LoseDevice(device);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS parameters{};
    // An explicit size, unlike the window's 4 by 4, shows that Reset builds the back buffer from
    // its parameters.
    parameters.BackBufferWidth = 6;
    parameters.BackBufferHeight = 2;
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    device->GetRenderTarget(0, &target);
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    target->Release();
    EXPECT_EQ(desc.Width, 6u);
    EXPECT_EQ(desc.Height, 2u);
}

// Present shows the back buffer in the window.
TEST_F(DeviceFixture, PresentCopiesTheBackBufferIntoTheWindow)
{
    MakeDevice(5, 3);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const GdiPixels::View view = GdiPixels::OfWindow(window);
    ASSERT_EQ(view.width, 5);
    ASSERT_EQ(view.height, 3);
    // The window's words keep red in the low byte, the reverse of D3DCOLOR, so the expected value
    // is 0x1E140A. The clear is uniform; word 7 merely lies beyond the first row of 5.
    EXPECT_EQ(view.words[7] & 0xFFFFFF, 10u | (20u << 8) | (30u << 16));
}

// The helper library's inverse and transform against a known matrix.
TEST(D3DX, InverseAndTransformCoord)
{
    // Scales by 2, 4 and 8 and then moves by (1, 2, 3); the determinant is 2 * 4 * 8 * 1 = 64.
    D3DXMATRIX m{};
    m.m[0][0] = 2;
    m.m[1][1] = 4;
    m.m[2][2] = 8;
    m.m[3][0] = 1;
    m.m[3][1] = 2;
    m.m[3][2] = 3;
    m.m[3][3] = 1;
    D3DXMATRIX inverse;
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
    EXPECT_FLOAT_EQ(determinant, 64.0f);
    // The image of (1, 1, 1): 2 + 1, 4 + 2 and 8 + 3, so the inverse must lead back to ones.
    const D3DXVECTOR3 p{3, 6, 11};
    D3DXVECTOR3 back;
    D3DXVec3TransformCoord(&back, &p, &inverse);
    EXPECT_FLOAT_EQ(back.x, 1.0f);
    EXPECT_FLOAT_EQ(back.y, 1.0f);
    EXPECT_FLOAT_EQ(back.z, 1.0f);
    // All zeros, so the determinant is 0 and there is no inverse; the null argument shows that the
    // determinant is optional.
    D3DXMATRIX singular{};
    EXPECT_EQ(D3DXMatrixInverse(&inverse, nullptr, &singular), nullptr);
}
