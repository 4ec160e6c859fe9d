#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Color.h"
#include "foundation/IntPoint.h"
#include "platform/d3d9/d3d9.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

// The GPU preview renderer: a simulator's grid uploaded as a volume texture
// of 16-bit channels, an emission/transparency table and an optical-density
// table as float textures, an optional light volume swept slice by slice
// along the light and a self-illumination volume; each redraw marches the
// grid's box with the camera shader variant its six toggles pick. One
// exists at a time, owned by the preview window; everything runs on the
// user-interface thread but the texel packing, which runs on the job pool.
class VolumeVis {
public:
    using Rgba = std::array<float, 4>;

    // The toggle bits: the low six pick the camera shader variant.
    enum Toggle : uint8_t {
        kPerspective = 1,
        kSimpleTransparency = 2,
        kLighting = 4,
        kAdditiveEmission = 8,
        kEmission = 16,
        kIllumMap = 32,
        kScattering = 64,
        kLightVolumeStale = 128,
    };
    enum State : uint8_t { kPresented = 1, kDeviceLost = 2, kGridTooLarge = 4 };

    VolumeVis();
    ~VolumeVis();
    VolumeVis(const VolumeVis&) = delete;
    VolumeVis& operator=(const VolumeVis&) = delete;

    bool Init(HWND window, int cameraShaderId, int lightShaderId, HINSTANCE instance);
    void ReleaseAll();
    bool Reset(int width, int height);
    void SetCamera(const float projection[16], const Matrix3& camera, bool perspective);
    void SetWorldMatrix(const Matrix3& world);
    void SetShading(float step, const GlimraUtils::Color& background, float transparency, int jitter, float gamma);
    void SetLight(const Point3& direction, const Rgba& diffuse, bool scattering);
    // Toggle bits 4 and 3, which the owner sets from its render settings.
    void SetEmission(bool emission, bool additive);
    // Toggle bit 2 off until the next SetLight.
    void ClearLight() { toggles_ = uint8_t(toggles_ & ~kLighting); }
    // Toggle bit 7: the light volume is swept again at the next render.
    void MarkLightVolumeStale() { toggles_ |= kLightVolumeStale; }
    void UploadLookupTables(const float* colours, const float* opacities, int n);
    bool UploadVolume(const float* first, const float* second, const IntPoint& size);
    bool UploadIllumMap(float* colours, const IntPoint& size);
    void ReleaseVolume();
    void ReleaseIllumMap();
    void ComputeLightVolume();
    void Render(bool drawGrid);
    bool SaveImage(const std::string& path, bool keepAlpha);
    uint64_t SettingsHash() const;
    bool HasDevice() const { return device_ != nullptr; }
    DWORD GetMaxVolumeExtent() const { return caps_.MaxVolumeExtent; }

    uint8_t Toggles() const { return toggles_; }
    uint8_t StateBits() const { return state_; }
    void ClearPresented() { state_ &= uint8_t(~kPresented); }
    IntPoint GridSize() const { return gridSize_; }
    int LightAxis() const { return lightAxis_; }
    float LightPathFactor() const { return lightPathFactor_; }
    int CameraVariantCount() const { return int(cameraShaders_.size()); }
    int LightVariantCount() const { return int(lightShaders_.size()); }
    IDirect3DDevice9* Device() const { return device_; }
    IDirect3DVolumeTexture9* GridVolume() const { return gridVolume_; }
    IDirect3DVolumeTexture9* LightVolume() const { return lightVolume_; }
    IDirect3DVolumeTexture9* IllumVolume() const { return illumVolume_; }
    IDirect3DTexture9* EmissionTable() const { return emissionTable_; }
    IDirect3DTexture9* DensityTable() const { return densityTable_; }

    // Written directly by the owner.
    Rgba ambient{};
    Rgba lightColour{};
    float reduction = 1.0f;
    // The owner's load stamp of the frame whose grid was uploaded.
    int64_t frameStamp = 0;

private:
    void ReleaseShaders(std::vector<IDirect3DPixelShader9*>& shaders);
    bool SweepSlices(IDirect3DSurface9* target, IDirect3DTexture9* previous);
    void DrawGrid();
    void SetMarchConstants();

    HWND window_ = nullptr;
    int cameraShaderId_ = 0, lightShaderId_ = 0;
    HINSTANCE instance_ = nullptr;
    std::vector<IDirect3DPixelShader9*> cameraShaders_;
    std::vector<IDirect3DPixelShader9*> lightShaders_;
    IDirect3DVolumeTexture9* gridVolume_ = nullptr;
    IDirect3DVolumeTexture9* lightVolume_ = nullptr;
    IDirect3DVolumeTexture9* illumVolume_ = nullptr;
    IDirect3DTexture9* emissionTable_ = nullptr;
    IDirect3DTexture9* densityTable_ = nullptr;
    IntPoint gridSize_{0, 0, 0};
    IntPoint illumSize_{0, 0, 0};
    int tableWidth_ = 0;
    IDirect3DDevice9* device_ = nullptr;
    D3DCAPS9 caps_{};
    Point3 cameraPoint_{1, 1, 1};
    bool mirrored_ = false;
    D3DMATRIX world_{}, view_{}, projection_{};
    D3DPRESENT_PARAMETERS presentParameters_{};
    uint8_t toggles_ = 0;
    uint8_t state_ = 0;
    Rgba background_{};
    Rgba diffuse_{1, 0, 0, 0};
    int jitter_ = 1;
    float step_ = 0.5f;
    float logTransparency_ = 0.0f;
    Point3 lightDirection_{0, 0, 0};
    Rgba inverseGamma_{0.5f, 0.5f, 0.5f, 0.5f};
    float lightPathFactor_ = 1.0f;
    int lightAxis_ = 0;
    bool loggedEmptyVariant_ = false;
};
