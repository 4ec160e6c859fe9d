/*
 * Draws a voxel grid on a Direct3D 9 device by ray marching in a pixel shader, lit on request
 * through a light volume computed slice by slice. The setters store values and bits of toggles_;
 * the upload methods bake several of those values into textures, so the order is Init, then
 * shading, light and emission, then the lookup tables, then the grid, then Render. Render
 * refreshes a stale light volume first and picks the camera shader by the low six bits of
 * toggles_. ReleaseAll drops everything tied to the device, and Init begins with it.
 */
#include "ui/preview/VolumeVis.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "foundation/FastExp.h"
#include "foundation/FopenUtf8.h"
#include "foundation/Log.h"
#include "foundation/MTJobs.h"
#include "platform/d3d9/d3dx9.h"
#include "ui/preview/ShaderVariants.h"

namespace {

constexpr int kMaxTableWidth = 8000;
// The base-2 logarithm of e: 2^(kLog2e * x) equals e^x, which turns natural exponents into those
// FastExp2 takes.
constexpr float kLog2e = 1.442695f;

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    for (int k = 0; k < 4; ++k)
        m.m[k][k] = 1.0f;
    return m;
}

// Gives up one reference and clears the pointer, so a second call does nothing.
template <typename T>
void ReleaseInto(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// round(65535 v), halves away from zero, clamped to the channel.
uint16_t Channel16(float v)
{
    const long rounded = std::lround(65535.0f * v);
    return uint16_t(std::clamp(rounded, 0L, 65535L));
}

bool SameSize(const IntPoint& a, const IntPoint& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Tested before sizes are cast to unsigned, where a negative extent would turn into a huge one.
bool IsEmpty(const IntPoint& n)
{
    return n.x <= 0 || n.y <= 0 || n.z <= 0;
}

float Get(const Point3& p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

int Get(const IntPoint& n, int axis)
{
    return axis == 0 ? n.x : axis == 1 ? n.y : n.z;
}

// What one packing job needs; the jobs walk disjoint slices of one lock.
struct TexelPacking {
    // The grid packing reads first and second; the illumination packing reads colours instead and
    // also writes to it.
    const float* first = nullptr;
    const float* second = nullptr;
    float* colours = nullptr;
    IntPoint size{0, 0, 0};
    D3DLOCKED_BOX box{};
    bool simpleTransparency = false;
    // Factors for one cell's value, read only with simple transparency: k2 leads to the
    // transparency of a camera step, k1 to the optical depth of a slice along the light.
    float k1 = 0, k2 = 0;
};

// Steps by the pitches of the lock, since rows and slices may be padded. A texel is four 16-bit
// channels, 8 bytes.
uint16_t* TexelAt(const TexelPacking& packing, int x, int y, int z)
{
    auto* bytes = static_cast<uint8_t*>(packing.box.pBits);
    return reinterpret_cast<uint16_t*>(bytes + size_t(z) * size_t(packing.box.SlicePitch) +
                                       size_t(y) * size_t(packing.box.RowPitch) + size_t(x) * 8);
}

void PackGridCell(const TexelPacking& packing, size_t cell, uint16_t* texel)
{
    // Channel 0 is the emission coordinate, channel 2 the transparency or the density coordinate,
    // channel 3 the light shader's optical depth; channel 1 is left alone because neither shader
    // reads it. With transparency 0.5, step, reduction and path factor 1 and q = 0.5, k2 is -0.693
    // and channel 2 gets 2^-0.5 = 0.707, while k1 is about 1 and channel 3 gets 0.5.
    const float q = packing.second[cell];
    texel[0] = Channel16(packing.first[cell]);
    texel[2] = Channel16(packing.simpleTransparency ? FastExp2(packing.k2 * kLog2e * q) : q);
    texel[3] = packing.simpleTransparency ? Channel16(q * packing.k1) : 0;
}

// The colour divided by its largest component where that exceeds 1, the
// caller's array normalised in place; alpha carries the division.
void PackIllumCell(const TexelPacking& packing, size_t cell, uint16_t* texel)
{
    float* c = packing.colours + 3 * cell;
    const float m = std::max({c[0], c[1], c[2]});
    const float divisor = m > 1.0f ? m : 1.0f;
    for (int k = 0; k < 3; ++k) {
        c[k] /= divisor;
        texel[k] = Channel16(c[k]);
    }
    // The camera shader multiplies the colour by alpha times 256, so brightness ratios survive:
    // (2, 1, 0) is stored as (1, 0.5, 0) with 0.002, and a cell that needed no division carries
    // 0.001. The alpha saturates once the largest component reaches 1000. As the array itself was
    // changed, it must be refilled before another upload.
    texel[3] = Channel16(m > 1.0f ? std::min(1.0f, 0.001f * m) : 0.001f);
}

// The n.z slices split among one worker per processor.
class TexelLoader : public MTJobs {
public:
    // Keeps a reference to the packing, which therefore has to outlive the loader.
    TexelLoader(const TexelPacking& packing, void (*pack)(const TexelPacking&, size_t, uint16_t*))
        : packing_(packing),
          pack_(pack)
    {
    }
    // Walks x fastest, then y, then z, the order of the source arrays. A job writes whole z slices
    // of its own, so the jobs need no lock among themselves.
    void Run(Job& job) override
    {
        const IntPoint& n = packing_.size;
        for (int z = job.first; z < job.first + job.count; ++z)
            for (int y = 0; y < n.y; ++y)
                for (int x = 0; x < n.x; ++x)
                    pack_(packing_, size_t(x) + size_t(n.x) * (size_t(y) + size_t(n.y) * size_t(z)),
                          TexelAt(packing_, x, y, z));
    }
    using MTJobs::Run;

private:
    const TexelPacking& packing_;
    void (*pack_)(const TexelPacking&, size_t, uint16_t*);
};

// The callers unlock the texture as soon as this returns, so the packing has to be finished by
// then.
void PackTexels(const TexelPacking& packing, void (*pack)(const TexelPacking&, size_t, uint16_t*))
{
    TexelLoader loader(packing, pack);
    loader.Start(-1);
    loader.Split(packing.size.z);
    loader.Run(0, nullptr);
}

// Uses the managed pool, whose textures can be locked by the CPU and survive a device reset, and a
// single mip level. The extents must be positive.
bool MakeVolume(IDirect3DDevice9* device, const IntPoint& n, IDirect3DVolumeTexture9** volume)
{
    return SUCCEEDED(device->CreateVolumeTexture(UINT(n.x), UINT(n.y), UINT(n.z), 1, 0, D3DFMT_A16B16G16R16,
                                                 D3DPOOL_MANAGED, volume, nullptr)) &&
           *volume != nullptr;
}

D3DCOLOR ToColour(const VolumeVis::Rgba& c, float alpha)
{
    // Clamped first, so that a component cannot spill into its neighbours in the packed colour.
    auto byte = [](float v) { return DWORD(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return D3DCOLOR_ARGB(byte(alpha), byte(c[0]), byte(c[1]), byte(c[2]));
}

// Both passes begin with this. Blending is off because the camera shader composites along the ray
// itself. The sweep afterwards switches sampler 2 to border addressing, so the next grid draw
// depends on this call to bring back clamping.
void SetSamplers(IDirect3DDevice9* device)
{
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    for (DWORD s = 0; s < 4; ++s) {
        device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        for (D3DSAMPLERSTATETYPE address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            device->SetSamplerState(s, address, D3DTADDRESS_CLAMP);
    }
    // With wrapping on, a coordinate running from 0 to 1 would be interpolated the short way round
    // instead of across the texture.
    for (D3DRENDERSTATETYPE wrap : {D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2, D3DRS_WRAP4})
        device->SetRenderState(wrap, 0);
}

}  // namespace

VolumeVis::VolumeVis() : world_(Identity()), view_(Identity()), projection_(Identity())
{
}

VolumeVis::~VolumeVis()
{
    ReleaseAll();
}

// Releases until the count reaches 0, so a shader must appear once in the list and nobody else may
// go on using it.
void VolumeVis::ReleaseShaders(std::vector<IDirect3DPixelShader9*>& shaders)
{
    for (IDirect3DPixelShader9* shader : shaders)
        if (shader != nullptr)
            while (shader->Release() > 0) {}
    shaders.clear();
}

// Children go before the device. Without a device only the sizes are reset, which makes repeated
// calls harmless to the state.
void VolumeVis::ReleaseAll()
{
    if (device_ != nullptr) {
        // The device holds what is bound; unbound, a release to 0 frees it.
        device_->SetPixelShader(nullptr);
        for (DWORD stage = 0; stage < 4; ++stage)
            device_->SetTexture(stage, nullptr);
        ReleaseInto(gridVolume_);
        ReleaseInto(lightVolume_);
        ReleaseInto(illumVolume_);
        ReleaseInto(emissionTable_);
        ReleaseInto(densityTable_);
        ReleaseShaders(cameraShaders_);
        ReleaseShaders(lightShaders_);
        // The map's texture is gone, so the camera variant that samples it must not be chosen.
        toggles_ &= uint8_t(~kIllumMap);
        ReleaseInto(device_);
    }
    gridSize_ = IntPoint(0, 0, 0);
    illumSize_ = IntPoint(0, 0, 0);
}

// Stores its arguments because Render calls it again with them after a lost device. The result
// covers the device and the two tables; shader lists that came out empty do not make it fail, and
// Render then draws the background alone.
bool VolumeVis::Init(HWND window, int cameraShaderId, int lightShaderId, HINSTANCE instance)
{
    ReleaseAll();
    frameStamp = 0;
    toggles_ |= kLightVolumeStale;
    window_ = window;
    cameraShaderId_ = cameraShaderId;
    lightShaderId_ = lightShaderId;
    instance_ = instance;
    if (window == nullptr)
        return false;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr)
        return false;
    d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps_);
    // The table is as wide as the device allows, up to the cap: a limit of 4096 gives 4096, a
    // limit of 16384 gives 8000.
    tableWidth_ = int(std::min<DWORD>(caps_.MaxTextureWidth, kMaxTableWidth));
    presentParameters_ = D3DPRESENT_PARAMETERS{};
    presentParameters_.BackBufferFormat = D3DFMT_A8R8G8B8;
    presentParameters_.BackBufferCount = 1;
    presentParameters_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters_.Windowed = 1;
    // SaveImage locks the back buffer to read it, which Direct3D permits only with this flag.
    presentParameters_.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                      &presentParameters_, &device_);
    // The device holds its own reference to the Direct3D object.
    d3d->Release();
    if (device_ == nullptr)
        return false;
    device_->SetDepthStencilSurface(nullptr);
    cameraShaders_ = BuildShaderVariants(device_, instance, cameraShaderId);
    lightShaders_ = BuildShaderVariants(device_, instance, lightShaderId);
    // Float texels keep optical depths above 1, which a normalised format would cut off. The
    // pointers are checked below in place of the return codes.
    for (IDirect3DTexture9** table : {&emissionTable_, &densityTable_})
        device_->CreateTexture(UINT(tableWidth_), 2, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, table, nullptr);
    return emissionTable_ != nullptr && densityTable_ != nullptr;
}

// Managed textures stay valid across the call. Reset fails while a default-pool resource is alive,
// which is one reason ComputeLightVolume frees its render target before returning.
bool VolumeVis::Reset(int width, int height)
{
    if (device_ == nullptr)
        return false;
    // For a windowed device, 0 means the size of the window's client area; negative sizes are
    // turned into that.
    presentParameters_.BackBufferWidth = UINT(std::max(width, 0));
    presentParameters_.BackBufferHeight = UINT(std::max(height, 0));
    return SUCCEEDED(device_->Reset(&presentParameters_));
}

// The view matrix stays the identity, so the projection passed in has to lead from world space
// straight to clip space.
void VolumeVis::SetCamera(const float projection[16], const Matrix3& camera, bool perspective)
{
    toggles_ = uint8_t(perspective ? toggles_ | kPerspective : toggles_ & ~kPerspective);
    view_ = Identity();
    std::memcpy(projection_.m, projection, sizeof projection_.m);
    // Two meanings in one field: the camera's position in perspective, otherwise the direction of
    // the march, toward the camera. SetMarchConstants tells them apart by the perspective bit.
    cameraPoint_ = perspective ? camera.GetTrans() : camera.GetRow(2);
}

// Widens the four rows of three to a 4x4 matrix for row vectors, with the translation in the last
// row.
void VolumeVis::SetWorldMatrix(const Matrix3& world)
{
    world_ = D3DMATRIX{};
    for (int r = 0; r < 4; ++r) {
        const Point3& row = world.GetRow(r);
        world_.m[r][0] = row.x;
        world_.m[r][1] = row.y;
        world_.m[r][2] = row.z;
    }
    world_.m[3][3] = 1.0f;
    const Point3 a = world.GetRow(0), b = world.GetRow(1), c = world.GetRow(2);
    // The triple product is the determinant. Axes (1,0,0), (0,1,0), (0,0,-1) give -1: the winding
    // of the box's faces flips on screen, and DrawGrid has to cull the other side.
    mirrored_ = (a % (b ^ c)) < 0.0f;
}

// The step and the transparency are baked in by the uploads, so a change here needs the tables or
// the grid uploaded again. The transparency must be above 0 for its logarithm, and neither step
// nor gamma may be 0, since both are divided by.
void VolumeVis::SetShading(float step, const GlimraUtils::Color& background, float transparency, int jitter,
                           float gamma)
{
    step_ = step;
    background_ = {background.r, background.g, background.b, 1.0f};
    // With the logarithm at hand, a power of the transparency becomes a product in the exponent.
    logTransparency_ = std::log(transparency);
    jitter_ = jitter;
    inverseGamma_.fill(1.0f / gamma);
}

// Switches lighting on and picks the axis along which the light is swept. The direction points
// toward the light and must not be the zero vector.
void VolumeVis::SetLight(const Point3& direction, const Rgba& diffuse, bool scattering)
{
    toggles_ = uint8_t((toggles_ | kLighting) & ~kScattering);
    if (scattering)
        toggles_ |= kScattering;
    lightDirection_ = direction;
    diffuse_ = {diffuse[0], diffuse[1], diffuse[2], 0.0f};
    lightAxis_ = 0;
    // The axis with the largest component is taken, the lower one on a tie, so a ray shifts
    // sideways by at most one cell per slice.
    for (int axis = 1; axis < 3; ++axis)
        if (std::fabs(Get(direction, axis)) > std::fabs(Get(direction, lightAxis_)))
            lightAxis_ = axis;
    const float length = std::sqrt(direction % direction);
    // Length of the light's path through a slice one cell thick: direction (0.6, 0, 0.8) sweeps
    // axis 2 and gives 1 / 0.8 = 1.25. Both uploads bake this in, so they have to follow this
    // call.
    lightPathFactor_ = length / std::fabs(Get(direction, lightAxis_));
}

// Goes before UploadLookupTables, which scales the emission by the additive bit.
void VolumeVis::SetEmission(bool emission, bool additive)
{
    toggles_ = uint8_t(toggles_ & ~(kEmission | kAdditiveEmission));
    toggles_ |= uint8_t((emission ? kEmission : 0) | (additive ? kAdditiveEmission : 0));
}

// Texel i of the width W takes entry int(i / W x n); both rows alike.
void VolumeVis::UploadLookupTables(const float* colours, const float* opacities, int n)
{
    // Set even when the tables cannot be filled. UploadVolume reads this bit to decide what
    // channels 2 and 3 hold, so this call has to come before it.
    toggles_ = uint8_t(opacities == nullptr ? toggles_ | kSimpleTransparency : toggles_ & ~kSimpleTransparency);
    if (emissionTable_ == nullptr || densityTable_ == nullptr || colours == nullptr || n <= 0)
        return;
    toggles_ |= kLightVolumeStale;
    // Additive emission is summed at every step without weighting; multiplied by the step length,
    // the total stays about the same when a step of 0.5 doubles the number of samples.
    const float emissionScale = (toggles_ & kAdditiveEmission) != 0 ? step_ : 1.0f;
    D3DLOCKED_RECT emission, density;
    if (FAILED(emissionTable_->LockRect(0, &emission, nullptr, 0)))
        return;
    if (FAILED(densityTable_->LockRect(0, &density, nullptr, 0))) {
        // The first lock must not be left open when the second fails.
        emissionTable_->UnlockRect(0);
        return;
    }
    // The shaders sample at v = 0 and v = 0.5; with equal rows the linear filter cannot mix in
    // anything else.
    for (int row = 0; row < 2; ++row) {
        auto* e =
            reinterpret_cast<float*>(static_cast<uint8_t*>(emission.pBits) + size_t(row) * size_t(emission.Pitch));
        auto* d = reinterpret_cast<float*>(static_cast<uint8_t*>(density.pBits) + size_t(row) * size_t(density.Pitch));
        for (int i = 0; i < tableWidth_; ++i) {
            // With width 8000 and 256 entries, texel 4000 takes entry 128 and texel 7999 entry
            // 255. The minimum guards the upper end against rounding.
            const int entry = std::min(int(float(i) / float(tableWidth_) * float(n)), n - 1);
            for (int c = 0; c < 3; ++c)
                e[4 * i + c] = std::max(colours[3 * entry + c], 0.0f) * emissionScale;
            // Transparency of one camera step. The opacity entry acts as a natural logarithm:
            // where reduction times step times entry is -0.693, this is about 0.5.
            e[4 * i + 3] = opacities ? FastExp2(reduction * step_ * kLog2e * opacities[entry]) : 0.0f;
            // Optical depth of one slice along the light in base-2 units, since the light shader
            // computes 2^-depth. The minus sign makes it positive for the same entries that give a
            // transparency below 1.
            const float optical = opacities ? lightPathFactor_ * -1.4427f * reduction * opacities[entry] : 0.0f;
            std::fill(d + 4 * i, d + 4 * i + 4, optical);
        }
    }
    emissionTable_->UnlockRect(0);
    densityTable_->UnlockRect(0);
}

// Reuses the texture while the size stays the same and replaces it otherwise. Nothing is kept of
// the caller's arrays.
bool VolumeVis::UploadVolume(const float* first, const float* second, const IntPoint& size)
{
    if (device_ == nullptr || first == nullptr || second == nullptr || IsEmpty(size))
        return false;
    if (gridVolume_ != nullptr && !SameSize(gridSize_, size))
        ReleaseVolume();
    toggles_ |= kLightVolumeStale;
    if (gridVolume_ == nullptr) {
        const DWORD extent = caps_.MaxVolumeExtent;
        const bool tooLarge = DWORD(size.x) > extent || DWORD(size.y) > extent || DWORD(size.z) > extent;
        // This bit only records the finding; creation is still attempted, and its result decides.
        state_ = uint8_t(tooLarge ? state_ | kGridTooLarge : state_ & ~kGridTooLarge);
        if (!MakeVolume(device_, size, &gridVolume_))
            return false;
    }
    TexelPacking packing;
    packing.first = first;
    packing.second = second;
    packing.size = size;
    packing.simpleTransparency = (toggles_ & kSimpleTransparency) != 0;
    // Per unit of the cell's value: k2 is the natural logarithm of a camera step's transparency,
    // k1 the base-2 depth of a light slice, lengthened by the slant of the light.
    packing.k2 = logTransparency_ * step_ * reduction;
    packing.k1 = -1.4427f * lightPathFactor_ * logTransparency_ * reduction;
    // A volume that cannot be locked holds nothing of this grid: say so.
    if (FAILED(gridVolume_->LockBox(0, &packing.box, nullptr, 0)))
        return false;
    PackTexels(packing, PackGridCell);
    gridVolume_->UnlockBox(0);
    gridSize_ = size;
    return true;
}

// Null colours switch the map off and count as success, keeping a texture of the same size for
// later.
bool VolumeVis::UploadIllumMap(float* colours, const IntPoint& size)
{
    // Cleared first and set again after the fill, so that each early return leaves the map hidden.
    toggles_ &= uint8_t(~kIllumMap);
    if (illumVolume_ != nullptr && !SameSize(illumSize_, size))
        ReleaseIllumMap();
    if (colours == nullptr)
        return true;
    if (device_ == nullptr || IsEmpty(size))
        return false;
    if (illumVolume_ == nullptr) {
        if (!MakeVolume(device_, size, &illumVolume_))
            return false;
        illumSize_ = size;
    }
    TexelPacking packing;
    packing.colours = colours;
    packing.size = size;
    if (FAILED(illumVolume_->LockBox(0, &packing.box, nullptr, 0)))
        return false;  // an unfilled map is not shown
    PackTexels(packing, PackIllumCell);
    illumVolume_->UnlockBox(0);
    toggles_ |= kIllumMap;
    return true;
}

void VolumeVis::ReleaseVolume()
{
    ReleaseInto(gridVolume_);
    gridSize_ = IntPoint(0, 0, 0);
}

// The bit goes with the texture, or the camera variant would sample an empty stage.
void VolumeVis::ReleaseIllumMap()
{
    ReleaseInto(illumVolume_);
    illumSize_ = IntPoint(0, 0, 0);
    toggles_ &= uint8_t(~kIllumMap);
}

namespace {

// A vertex of the sweep's screen quad: position, grid coordinate, previous
// slice coordinate.
struct SweepVertex {
    // The members lie in the order of the vertex format SweepSlices sets: position, then two
    // texture coordinates of three floats.
    float x, y, z;
    float grid[3];
    float slice[3];
};

}  // namespace

// Rebuilds the light volume to match the grid and lets SweepSlices fill it. The GPU renders one
// slice at a time into a 2D target, and the CPU carries the result on.
void VolumeVis::ComputeLightVolume()
{
    if (device_ == nullptr || gridVolume_ == nullptr)
        return;
    // The two axes across the light in cyclic order: sweep axis 1 gives u = 2 and v = 0.
    const int a = lightAxis_, u = (a + 1) % 3, v = (a + 2) % 3;
    const int nu = Get(gridSize_, u), nv = Get(gridSize_, v);
    ReleaseInto(lightVolume_);
    if (!MakeVolume(device_, gridSize_, &lightVolume_))
        return;
    IDirect3DSurface9* kept = nullptr;
    // Adds a reference to the current target, which is given back below.
    device_->GetRenderTarget(0, &kept);
    IDirect3DSurface9* target = nullptr;
    IDirect3DTexture9* previous = nullptr;
    // The last flag before the output pointer makes the target lockable, so that SweepSlices can
    // read it back.
    device_->CreateRenderTarget(UINT(nu), UINT(nv), D3DFMT_A16B16G16R16, D3DMULTISAMPLE_NONE, 0, 1, &target, nullptr);
    device_->CreateTexture(UINT(nu), UINT(nv), 1, 0, D3DFMT_A16B16G16R16, D3DPOOL_MANAGED, &previous, nullptr);
    // The stale bit stays set when a surface cannot be made or locked.
    if (target != nullptr && previous != nullptr && SweepSlices(target, previous))
        toggles_ &= uint8_t(~kLightVolumeStale);
    if (kept != nullptr) {
        // Done after a failed sweep as well, because SweepSlices leaves its own target bound and
        // Render would otherwise draw into it.
        device_->SetRenderTarget(0, kept);
        kept->Release();
    }
    ReleaseInto(target);
    ReleaseInto(previous);
}

// Works from the light inward. A slice is rendered from the accumulated depth of the one before,
// then copied both to that input texture for the next round and to its place in the light volume.
// True means that the last slice was reached.
bool VolumeVis::SweepSlices(IDirect3DSurface9* target, IDirect3DTexture9* previous)
{
    const int a = lightAxis_, u = (a + 1) % 3, v = (a + 2) % 3;
    const int nu = Get(gridSize_, u), nv = Get(gridSize_, v), na = Get(gridSize_, a);
    // The direction points toward the light, so a positive component puts the lit side at the high
    // end of the axis.
    const bool reverse = Get(lightDirection_, a) > 0.0f;
    const float c = 1.0f / std::fabs(Get(lightDirection_, a));
    D3DLOCKED_RECT slice;
    if (FAILED(previous->LockRect(0, &slice, nullptr, 0)))
        return false;
    for (int j = 0; j < nv; ++j) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(slice.pBits) + size_t(j) * size_t(slice.Pitch));
        for (int i = 0; i < nu; ++i) {
            // The first slice has nothing in front of it. The shader reads the alpha, here 0, as
            // the depth accumulated so far.
            const uint16_t fullLight[4] = {65535, 65535, 65535, 0};
            std::memcpy(row + 4 * i, fullLight, sizeof fullLight);
        }
    }
    previous->UnlockRect(0);
    device_->SetRenderTarget(0, target);
    SetSamplers(device_);
    device_->SetTexture(0, gridVolume_);
    device_->SetTexture(1, densityTable_);
    device_->SetTexture(2, previous);
    // A slanted ray may enter through the side of the grid. There the lookup falls outside the
    // previous slice and has to return depth 0 instead of the edge texel's depth; the border's
    // alpha byte is 0.
    for (D3DSAMPLERSTATETYPE address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
        device_->SetSamplerState(2, address, D3DTADDRESS_BORDER);
    device_->SetSamplerState(2, D3DSAMP_BORDERCOLOR, 0x00000004);
    // These bits follow the light shader's own toggle numbers, which differ from the camera
    // shader's.
    const size_t variant = ((toggles_ & kSimpleTransparency) ? 1 : 0) | ((toggles_ & kScattering) ? 2 : 0);
    device_->SetPixelShader(variant < lightShaders_.size() ? lightShaders_[variant] : nullptr);
    // Where the ray crossed the previous slice, relative to this cell: direction (0.6, 0, 0.8)
    // moves 0.75 cells along u per slice, which is 0.0075 with 100 cells.
    const float offset[4] = {Get(lightDirection_, u) * c / float(nu), Get(lightDirection_, v) * c / float(nv), 0, 0};
    // With scattering, a component of 1 would make the shader's denominator 0 at depth 0.
    const float diffuse[4] = {std::min(diffuse_[0], 0.999f), std::min(diffuse_[1], 0.999f),
                              std::min(diffuse_[2], 0.999f), diffuse_[3]};
    device_->SetPixelShaderConstantF(10, offset, 1);
    device_->SetPixelShaderConstantF(11, diffuse, 1);
    device_->SetPixelShaderConstantF(12, ambient.data(), 1);
    device_->SetPixelShaderConstantF(13, lightColour.data(), 1);
    // With identity transforms the quad's corners are clip coordinates and cover the whole target.
    const D3DMATRIX identity = Identity();
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        device_->SetTransform(t, &identity);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE3(1));
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    SweepVertex quad[4];
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k) {
        // Direct3D 9 puts pixel centres on whole coordinates, so the left edge is the centre of
        // pixel 0. For nu = 4 the coordinate runs from 0.125 to 1.125, and pixel i samples (i +
        // 0.5) / 4, a texel's centre.
        const float su = 0.5f / float(nu) + (corners[k][0] > 0 ? 1.0f : 0.0f);
        // Screen y runs upward and rows run downward, so the lower corners get the larger
        // coordinate.
        const float sv = 0.5f / float(nv) + (corners[k][1] < 0 ? 1.0f : 0.0f);
        quad[k] = SweepVertex{corners[k][0], corners[k][1], 0, {0, 0, 0}, {su, sv, 0}};
        quad[k].grid[u] = su;
        quad[k].grid[v] = sv;
    }
    D3DLOCKED_BOX light;
    // Held open for the whole sweep, which works because the volume is not bound while slices are
    // drawn.
    if (FAILED(lightVolume_->LockBox(0, &light, nullptr, 0)))
        return false;
    int s = 0;
    for (; s < na; ++s) {
        // The centre of slice s: with 4 slices the first is at 0.125, or at 0.875 when the sweep
        // is reversed.
        const float w = (float(s) + 0.5f) / float(na);
        for (SweepVertex& vertex : quad)
            vertex.grid[a] = reverse ? 1.0f - w : w;
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF00FF, 1.0f, 0);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SweepVertex));
        device_->EndScene();
        D3DLOCKED_RECT rendered;
        // Leaving the loop early keeps s below na, which makes the result false after the volume
        // has been unlocked.
        if (FAILED(target->LockRect(&rendered, nullptr, D3DLOCK_READONLY)))
            break;
        if (FAILED(previous->LockRect(0, &slice, nullptr, 0))) {
            target->UnlockRect();
            break;
        }
        // The cell index that matches w: reversed, with 4 slices, s = 0 lands in slice 3.
        const int k = reverse ? na - 1 - s : s;
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                const auto* texel =
                    static_cast<const uint8_t*>(rendered.pBits) + size_t(j) * size_t(rendered.Pitch) + size_t(i) * 8;
                // Becomes the input of the next slice. The texel is copied whole, with the light
                // in its colour and the scaled depth in its alpha.
                std::memcpy(static_cast<uint8_t*>(slice.pBits) + size_t(j) * size_t(slice.Pitch) + size_t(i) * 8, texel,
                            8);
                int cell[3];
                // Puts the sweep's coordinates back into x, y, z order for the volume's pitches.
                cell[a] = k;
                cell[u] = i;
                cell[v] = j;
                std::memcpy(static_cast<uint8_t*>(light.pBits) + size_t(cell[2]) * size_t(light.SlicePitch) +
                                size_t(cell[1]) * size_t(light.RowPitch) + size_t(cell[0]) * 8,
                            texel, 8);
            }
        target->UnlockRect();
        // The texture has to be unlocked before the next draw samples it.
        previous->UnlockRect(0);
    }
    lightVolume_->UnlockBox(0);
    return s == na;
}

namespace {

// A vertex of a face of the grid's unit box: its texture coordinate is its
// position.
struct FaceVertex {
    float x, y, z;
    float u, v, w;
};

struct Face {
    // In triangle strip order: the second and third corners are shared by both triangles.
    float corners[4][3];
    DWORD cull;  // not mirrored; swapped when the world matrix mirrors
};

// The faces turned away from the camera remain, so every covered pixel
// starts one ray on the far side of the box.
constexpr Face kFaces[6] = {
    {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}}, D3DCULL_CW},
    {{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}}, D3DCULL_CCW},
    {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}}, D3DCULL_CW},
    {{{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}}, D3DCULL_CCW},
    {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, D3DCULL_CW},
    {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, D3DCULL_CCW},
};

// From world space to the unit box, where the grid spans 0 to 1 on each axis.
D3DXVECTOR3 ToGridSpace(const D3DXMATRIX& inverseWorld, const Point3& p)
{
    const D3DXVECTOR3 in{p.x, p.y, p.z};
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &in, &inverseWorld);
    return out;
}

}  // namespace

// Fills the registers CameraShaderText reads; the numbers here and there must agree. The step
// length must not be 0.
void VolumeVis::SetMarchConstants()
{
    const float nx = float(gridSize_.x), ny = float(gridSize_.y), nz = float(gridSize_.z);
    // Enough steps for the box's diagonal: 64 cells a side at step 1 give 110.85, cut to 110.
    // Shorter rays leave the box earlier, and the shader ignores their remaining samples.
    const int iterations[4] = {int(std::sqrt(nx * nx + ny * ny + nz * nz) / step_), 0, 0, 0};
    const float g[4] = {nx / step_, ny / step_, nz / step_, 0};
    D3DXMATRIX world;
    static_cast<D3DMATRIX&>(world) = world_;
    D3DXMATRIX inverse;
    // A world matrix that cannot be inverted, such as one with a zero scale, falls back to the
    // identity.
    if (D3DXMatrixInverse(&inverse, nullptr, &world) == nullptr)
        static_cast<D3DMATRIX&>(inverse) = Identity();
    float camera[4] = {0, 0, 0, 0};
    if ((toggles_ & kPerspective) != 0) {
        const D3DXVECTOR3 p = ToGridSpace(inverse, cameraPoint_);
        camera[0] = p.x, camera[1] = p.y, camera[2] = p.z;
    } else {
        // The difference of two transformed points is free of the translation, which a direction
        // must not pick up.
        const D3DXVECTOR3 tip = ToGridSpace(inverse, cameraPoint_), origin = ToGridSpace(inverse, Point3(0, 0, 0));
        // One step of the march is one step of the grid, as in perspective,
        // whatever the scene's units: the direction over its length in steps.
        const float d[3] = {tip.x - origin.x, tip.y - origin.y, tip.z - origin.z};
        const float length =
            std::sqrt(d[0] * g[0] * d[0] * g[0] + d[1] * g[1] * d[1] * g[1] + d[2] * g[2] * d[2] * g[2]);
        // For 64 cells, step 1 and direction (0, 0, 1) the length is 64 and the step 1/64, one
        // cell. A zero direction gives a zero step instead of a division by 0.
        for (int k = 0; k < 3; ++k)
            camera[k] = length > 0 ? d[k] / length : 0.0f;
    }
    const float step[4] = {step_, step_, step_, step_};
    const float background[4] = {background_[0], background_[1], background_[2], 1.0f};
    const BOOL jitter = jitter_ != 0;
    device_->SetPixelShaderConstantI(0, iterations, 1);
    device_->SetPixelShaderConstantF(10, camera, 1);
    device_->SetPixelShaderConstantF(11, g, 1);
    device_->SetPixelShaderConstantF(14, step, 1);
    device_->SetPixelShaderConstantF(15, background, 1);
    device_->SetPixelShaderConstantF(16, inverseGamma_.data(), 1);
    device_->SetPixelShaderConstantB(0, &jitter, 1);
}

// Expects an open scene and the camera shader already set by Render. The stage numbers are the
// shader's sampler numbers.
void VolumeVis::DrawGrid()
{
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        device_->SetTransform(t, t == D3DTS_WORLD ? &world_ : t == D3DTS_VIEW ? &view_ : &projection_);
    SetSamplers(device_);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    device_->SetTexture(0, gridVolume_);
    device_->SetTexture(1, emissionTable_);
    device_->SetTexture(2, lightVolume_);
    device_->SetTexture(3, (toggles_ & kIllumMap) != 0 ? illumVolume_ : nullptr);
    SetMarchConstants();
    for (const Face& face : kFaces) {
        FaceVertex strip[4];
        for (int k = 0; k < 4; ++k) {
            const float* p = face.corners[k];
            // The box's corner doubles as its texture coordinate; the world matrix alone gives the
            // box its size and place.
            strip[k] = FaceVertex{p[0], p[1], p[2], p[0], p[1], p[2]};
        }
        const DWORD cull = mirrored_ ? (face.cull == D3DCULL_CW ? D3DCULL_CCW : D3DCULL_CW) : face.cull;
        device_->SetRenderState(D3DRS_CULLMODE, cull);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(FaceVertex));
    }
}

// Brings back a lost device, refreshes the light, then clears, draws and presents. Without a
// usable shader or grid it still presents the background.
void VolumeVis::Render(bool drawGrid)
{
    if ((state_ & kDeviceLost) != 0) {
        // A lost device cannot be rebuilt until it reports that it is ready for a reset; until
        // then the frame is skipped.
        if (device_ == nullptr || device_->TestCooperativeLevel() != D3DERR_DEVICENOTRESET)
            return;
        // This drops the textures, so the picture is the bare background until the grid is
        // uploaded again.
        Init(window_, cameraShaderId_, lightShaderId_, instance_);
        state_ &= uint8_t(~kDeviceLost);
    }
    // Must come before BeginScene, because the sweep opens scenes of its own and scenes cannot be
    // nested.
    if ((toggles_ & kLighting) != 0 && (toggles_ & kLightVolumeStale) != 0)
        ComputeLightVolume();
    // Tested here because the Init above may have failed.
    if (device_ == nullptr)
        return;
    device_->BeginScene();
    Rgba cleared;
    for (int c = 0; c < 3; ++c)
        cleared[size_t(c)] = std::pow(background_[size_t(c)], inverseGamma_[size_t(c)]);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, ToColour(cleared, 0.0f), 1.0f, 0);
    // The bits are used as the variant number as they are, so bit k has to stand for toggle k of
    // the camera shader.
    const size_t variant = toggles_ & 63;
    IDirect3DPixelShader9* shader = variant < cameraShaders_.size() ? cameraShaders_[variant] : nullptr;
    // Logged once per object, not once per frame.
    if (gridVolume_ != nullptr && shader == nullptr && !loggedEmptyVariant_) {
        LogPrintf("GPU preview: the shader for features %zu was not built; only the background is drawn\n", variant);
        loggedEmptyVariant_ = true;
    }
    if (gridVolume_ != nullptr && shader != nullptr && drawGrid) {
        device_->SetPixelShader(shader);
        DrawGrid();
    }
    device_->EndScene();
    if (device_->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
        state_ |= kDeviceLost;
    state_ |= kPresented;
}

// Sums up the settings of the lighting for comparison; equal settings give equal values, while
// different ones could still collide. It works on the bit patterns, so 0 and -0 count as
// different.
uint64_t VolumeVis::SettingsHash() const
{
    auto bits = [](float f) { return int64_t(std::bit_cast<int32_t>(f)); };
    int64_t hash = ((toggles_ & kScattering) ? 1 : 0) + ((toggles_ & kSimpleTransparency) ? 2 : 0);
    const float vectors[4][3] = {{ambient[0], ambient[1], ambient[2]},
                                 {diffuse_[0], diffuse_[1], diffuse_[2]},
                                 {lightColour[0], lightColour[1], lightColour[2]},
                                 {lightDirection_.x, lightDirection_.y, lightDirection_.z}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            hash += bits(vectors[k][c]) * (46125 * k + 15375 * (c + 1));
    // The weights above are 15375 times 1 to 12, a different one for each component, so exchanging
    // two unequal components changes the sum. The products stay well inside 64 bits.
    hash += bits(logTransparency_) * 43605;
    return uint64_t(hash);
}

namespace {

struct PngWrite {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Frees the libpng structures before closing the file they write to, on every way out of
    // SaveImage.
    ~PngWrite()
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file != nullptr)
            std::fclose(file);
    }
};

// The rows as RGBA (the surface is B, G, R, A), alpha 255 unless kept.
bool WriteRows(PngWrite& out, const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc, bool keepAlpha)
{
    // Built before setjmp, so that the return after a libpng error still destroys it.
    std::vector<uint8_t> row(size_t(desc.Width) * 4);
    // libpng reports errors by jumping back here, which ends the function with false.
    if (setjmp(png_jmpbuf(out.png)))
        return false;
    png_init_io(out.png, out.file);
    png_set_IHDR(out.png, out.info, desc.Width, desc.Height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out.png, out.info);
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* bgra = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) {
            row[4 * x] = bgra[4 * x + 2];
            row[4 * x + 1] = bgra[4 * x + 1];
            row[4 * x + 2] = bgra[4 * x];
            row[4 * x + 3] = keepAlpha ? bgra[4 * x + 3] : 255;
        }
        png_write_row(out.png, row.data());
    }
    png_write_end(out.png, nullptr);
    // Buffered data reaches the file here, so a full disk shows up as a failure.
    return std::fflush(out.file) == 0;
}

}  // namespace

// Writes the current render target as a PNG. The file is opened first, so a path that cannot be
// written fails before the surface is touched.
bool VolumeVis::SaveImage(const std::string& path, bool keepAlpha)
{
    if (device_ == nullptr)
        return false;
    PngWrite out;
    out.file = FopenUtf8(path.c_str(), "wb");
    if (out.file == nullptr)
        return false;
    IDirect3DSurface9* target = nullptr;
    device_->GetRenderTarget(0, &target);
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    bool written = false;
    // WriteRows assumes four bytes per pixel in this one order, so other formats are refused.
    if (target != nullptr && SUCCEEDED(target->GetDesc(&desc)) && desc.Format == D3DFMT_A8R8G8B8 &&
        SUCCEEDED(target->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        out.info = out.png ? png_create_info_struct(out.png) : nullptr;
        written = out.info != nullptr && WriteRows(out, locked, desc, keepAlpha);
        // Reached after a libpng error too, since WriteRows turns the jump into a return value.
        target->UnlockRect();
    }
    ReleaseInto(target);
    if (!written) {
        // Windows does not delete a file that is still open this way. The null keeps the
        // destructor from closing it again.
        std::fclose(out.file);
        out.file = nullptr;
        std::remove(path.c_str());  // no half picture under the name
    }
    return written;
}
