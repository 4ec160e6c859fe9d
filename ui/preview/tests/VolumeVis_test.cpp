#include "ui/preview/VolumeVis.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FastExp.h"
#include "foundation/Log.h"
#include "platform/d3d9/SoftwareDevice.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/win/gui/Resources.h"
#include "platform/win/gui/Window.h"
#include "platform/win/gui/tests/PlainWindow.h"
#include "ui/preview/PreviewShaders.h"
#include "ui/preview/ShaderVariants.h"
#include "ui/preview/tests/SavedImage.h"

namespace {

namespace fs = std::filesystem;

HINSTANCE TestModule()
{
    static int module;
    return &module;
}

struct Camera {
    Point3 position;
    float f, aspect, zn, zf;

    // World to clip, the view looking along -z from the position with y up,
    // as a camera of the host's right-handed world looks.
    std::array<float, 16> Projection() const
    {
        const float q = zf / (zf - zn);
        return {f / aspect,
                0,
                0,
                0,
                0,
                f,
                0,
                0,
                0,
                0,
                -q,
                -1,
                -position.x * f / aspect,
                -position.y * f,
                position.z * q - q * zn,
                position.z};
    }
    Matrix3 Frame() const
    {
        Matrix3 m;
        m.SetTrans(position);
        return m;
    }
    // The world direction of the ray through the centre of pixel (i, j).
    Point3 Ray(int i, int j, int width, int height) const
    {
        const float x = 2.0f * float(i) / float(width) - 1.0f, y = 1.0f - 2.0f * float(j) / float(height);
        return {x * aspect / f, y / f, -1.0f};
    }
};

// The length of the ray's chord through the box [0, side]^3.
double Chord(const Point3& origin, const Point3& direction, double side)
{
    double enter = -1e30, leave = 1e30;
    const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    for (int k = 0; k < 3; ++k) {
        double a = (0 - o[k]) / d[k], b = (side - o[k]) / d[k];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return leave > enter ? (leave - enter) * length : 0.0;
}

Matrix3 Scale(float s)
{
    Matrix3 m;
    m.SetRow(0, {s, 0, 0});
    m.SetRow(1, {0, s, 0});
    m.SetRow(2, {0, 0, s});
    return m;
}

std::vector<uint8_t> BackBuffer(VolumeVis& vis, const std::string& folder, int width, int height)
{
    SavedImage image = SaveAndRead(vis, folder + "/frame.png");
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    return std::move(image.rgba);
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kvq-preview-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        RegisterPreviewShaders(TestModule());
    }
    void TearDown() override
    {
        vis.ReleaseAll();
        if (window)
            DestroyWindow(window);
        SetLogFilePath("");
        d3d9sw::SetDeviceLimits({});
        d3d9sw::FailNextLocks(0);
        d3d9sw::SetShadingThreads(0);
        fs::remove_all(folder);
    }
    void Open(int width, int height, int cameraId = kCameraShaderId)
    {
        window = MakePlainWindow(width, height);
        ASSERT_TRUE(vis.Init(window, cameraId, kLightShaderId, TestModule()));
    }
    std::string Log() const
    {
        std::ifstream in(folder + "/kindralis.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder;
    HWND window = nullptr;
    VolumeVis vis;
};

uint16_t Texel16(IDirect3DVolumeTexture9* volume, const IntPoint& n, int x, int y, int z, int channel)
{
    D3DLOCKED_BOX box;
    EXPECT_EQ(volume->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint16_t value;
    std::memcpy(&value,
                static_cast<const uint8_t*>(box.pBits) + size_t(z) * size_t(box.SlicePitch) +
                    size_t(y) * size_t(box.RowPitch) + size_t(x) * 8 + size_t(channel) * 2,
                sizeof value);
    volume->UnlockBox(0);
    (void)n;
    return value;
}

// Each pixel's opacity against 1 - exp(-sigma d) of its chord d through the
// box of side cells, the ray of pixel (i, j) given in cells. Answers how
// many pixels had a chord of half the box or more.
template <typename RayOf>
int CompareWithBeerLambert(const std::vector<uint8_t>& pixels, int width, int height, int side, double sigma,
                           RayOf rayOf)
{
    int compared = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const auto [origin, direction] = rayOf(i, j);
            const double chord = Chord(origin, direction, side);
            const double alpha = pixels[(size_t(j) * width + i) * 4 + 3] / 255.0;
            if (chord == 0) {
                EXPECT_EQ(alpha, 0.0) << "a ray that misses the box keeps the background: " << i << "," << j;
                continue;
            }
            // A march of half cells meets a chord's ends within one sample,
            // the absorption of half a cell: 2% of the opacity once the
            // chord is half the box.
            const double expected = 1.0 - std::exp(-sigma * chord);
            const double tolerance = chord >= side / 2 ? 0.02 * expected : sigma * 0.5 + 1.5 / 255;
            EXPECT_NEAR(alpha, expected, tolerance) << i << "," << j << " chord " << chord;
            compared += chord >= side / 2 ? 1 : 0;
        }
    return compared;
}

// A constant absorbing box 64 cells across, optical depth 1, uploaded.
void AbsorbingBox(VolumeVis& vis, int side, double sigma)
{
    vis.SetShading(0.5f, GlimraUtils::Color(0, 0, 0), float(std::exp(-sigma)), 1, 1.0f);
    vis.SetEmission(true, false);
    const float black[6] = {0, 0, 0, 0, 0, 0};
    vis.UploadLookupTables(black, nullptr, 2);
    const size_t cells = size_t(side) * side * side;
    const std::vector<float> first(cells, 0.0f), second(cells, 1.0f);
    ASSERT_TRUE(vis.UploadVolume(first.data(), second.data(), IntPoint(side, side, side)));
}

}  // namespace

// The box marched at half a cell in perspective: every pixel's opacity is
// 1 - exp(-sigma d) of its chord.
TEST_F(Preview, OpacityFollowsBeerLambertAlongEachChord)
{
    const int width = 48, height = 36, side = 64;
    Open(width, height);
    const double sigma = 1.0 / side;
    AbsorbingBox(vis, side, sigma);
    vis.SetWorldMatrix(Scale(float(side)));
    const Camera camera{{32, 20, 154}, 1.0f / std::tan(0.5f), float(width) / float(height), 1.0f, 1000.0f};
    vis.SetCamera(camera.Projection().data(), camera.Frame(), true);
    vis.Render(true);
    const std::vector<uint8_t> pixels = BackBuffer(vis, folder, width, height);
    const int compared = CompareWithBeerLambert(pixels, width, height, side, sigma, [&](int i, int j) {
        return std::pair{camera.position, camera.Ray(i, j, width, height)};
    });
    EXPECT_GT(compared, 100);
}

// The same box in a parallel view tilted against its faces, its cells a
// quarter of the scene's unit: a march step is half a cell whatever the
// units, so the opacity is again Beer-Lambert's along each chord.
TEST_F(Preview, OpacityFollowsBeerLambertInAParallelView)
{
    const int width = 48, height = 36, side = 64;
    const float cell = 0.25f, tilt = 0.5f, halfWidth = 14.0f, halfHeight = halfWidth * height / width;
    const float zn = 1.0f, zf = 1000.0f;
    Open(width, height);
    const double sigma = 1.0 / side;
    AbsorbingBox(vis, side, sigma);
    vis.SetWorldMatrix(Scale(side * cell));
    // The view's axes in the world: x, y tilted about x, z toward the viewer.
    const Point3 axes[3] = {{1, 0, 0}, {0, std::cos(tilt), -std::sin(tilt)}, {0, std::sin(tilt), std::cos(tilt)}};
    const float middle = 0.5f * side * cell;
    const Point3 eye = Point3(middle, middle, middle) + axes[2] * 100.0f;
    const float scale[3] = {1.0f / halfWidth, 1.0f / halfHeight, -1.0f / (zf - zn)};
    float projection[16] = {};
    for (int j = 0; j < 3; ++j) {
        projection[0 + j] = axes[j].x * scale[j];
        projection[4 + j] = axes[j].y * scale[j];
        projection[8 + j] = axes[j].z * scale[j];
        projection[12 + j] = -(eye % axes[j]) * scale[j];
    }
    projection[14] -= zn / (zf - zn);
    projection[15] = 1.0f;
    Matrix3 frame;
    for (int r = 0; r < 3; ++r)
        frame.SetRow(r, axes[r]);
    frame.SetTrans(eye);
    vis.SetCamera(projection, frame, false);
    vis.Render(true);
    const std::vector<uint8_t> pixels = BackBuffer(vis, folder, width, height);
    const int compared = CompareWithBeerLambert(pixels, width, height, side, sigma, [&](int i, int j) {
        const float x = 2.0f * float(i) / float(width) - 1.0f, y = 1.0f - 2.0f * float(j) / float(height);
        const Point3 origin = eye + axes[0] * (x * halfWidth) + axes[1] * (y * halfHeight);
        return std::pair{origin * (1.0f / cell), axes[2] * -1.0f};
    });
    EXPECT_GT(compared, 100);
}

// The sweep along (0, 0, -2): axis 2, factor 1, from slice 0 up; without
// scattering, light colour 1 and ambient 0, uniform optical content o gives
// slice k the light d 2^-((k + 1) o), up to the 16-bit rounding.
TEST_F(Preview, TheLightSweepAttenuatesSliceBySlice)
{
    Open(8, 8);
    const IntPoint n(3, 4, 6);
    const float transparency = 0.5f;
    vis.SetShading(0.5f, GlimraUtils::Color(0, 0, 0), transparency, 0, 1.0f);
    vis.SetLight({0, 0, -2}, {0.5f, 0.5f, 0.5f, 0}, false);
    EXPECT_EQ(vis.LightAxis(), 2);
    EXPECT_FLOAT_EQ(vis.LightPathFactor(), 1.0f);
    vis.lightColour = {1, 1, 1, 0};
    vis.ambient = {0, 0, 0, 0};
    const float colours[3] = {0, 0, 0};
    vis.UploadLookupTables(colours, nullptr, 1);
    // The grid's fourth channel holds q k1 = q (-1.4427 ln t): 0.25 here.
    const float q = 0.25f / (-1.4427f * std::log(transparency));
    const size_t cells = size_t(n.x) * n.y * n.z;
    const std::vector<float> first(cells, 0.0f), second(cells, q);
    ASSERT_TRUE(vis.UploadVolume(first.data(), second.data(), n));
    vis.ComputeLightVolume();
    ASSERT_NE(vis.LightVolume(), nullptr);
    EXPECT_EQ(vis.Toggles() & VolumeVis::kLightVolumeStale, 0);
    const double o = std::lround(0.25 * 65535) / 65535.0;
    for (int k = 0; k < n.z; ++k) {
        const double expected = 0.5 * std::exp2(-(k + 1) * o);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Texel16(vis.LightVolume(), n, 1, 2, k, channel) / 65535.0, expected, 3e-4) << "slice " << k;
        EXPECT_NEAR(Texel16(vis.LightVolume(), n, 0, 3, k, 3) / 65535.0, (k + 1) * o / 16, 2e-5) << "slice " << k;
    }
}

// Variant j has toggle k on exactly when bit k of j is set; a toggle above
// 9 leaves spaces where its digits were.
TEST_F(Preview, VariantsWriteTheirBitsAtTheToggles)
{
    std::string text;
    for (int k = 0; k < 13; ++k)
        text += "@" + std::to_string(k) + ";";
    const ToggledProgram program(text);
    EXPECT_EQ(program.ToggleCount(), 13);
    EXPECT_TRUE(program.Complete());
    EXPECT_EQ(program.Variant((1u << 12) | 5u), "1 ;0 ;1 ;0 ;0 ;0 ;0 ;0 ;0 ;0 ;0  ;0  ;1  ;");
    EXPECT_FALSE(ToggledProgram("@0 @2").Complete());

    window = MakePlainWindow(4, 4);
    ASSERT_TRUE(vis.Init(window, kCameraShaderId, kLightShaderId, TestModule()));
    EXPECT_EQ(vis.CameraVariantCount(), 64);
    EXPECT_EQ(vis.LightVariantCount(), 4);
}

// Every variant of both shipped programs assembles; a program whose toggles
// are 0 and 2 builds none, and a syntax error is logged and ends its build.
TEST_F(Preview, BuildsEveryVariantAndStopsAtErrors)
{
    SetLogFilePath(folder + "/kindralis.log");
    window = MakePlainWindow(4, 4);
    ASSERT_TRUE(vis.Init(window, kCameraShaderId, kLightShaderId, TestModule()));
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &parameters, &device), D3D_OK);
    d3d->Release();
    struct Case {
        int id;
        size_t entries, built;
    };
    const std::string gap = "ps_2_x\n#define A @0\n#define B @2\nmov oC0, c0\n";
    const std::string broken = "ps_2_x\n#define A @0\nmov oC0, c0\nfoo r0\n";
    RegisterResource(TestModule(), kShaderResourceType, 900, gap.data(), gap.size());
    RegisterResource(TestModule(), kShaderResourceType, 901, broken.data(), broken.size());
    const Case cases[] = {{kCameraShaderId, 64, 64}, {kLightShaderId, 4, 4}, {900, 4, 0}, {901, 2, 0}, {902, 0, 0}};
    for (const Case& c : cases) {
        std::vector<IDirect3DPixelShader9*> shaders = BuildShaderVariants(device, TestModule(), c.id);
        EXPECT_EQ(shaders.size(), c.entries) << c.id;
        size_t built = 0;
        for (IDirect3DPixelShader9* shader : shaders)
            if (shader != nullptr) {
                ++built;
                shader->Release();
            }
        EXPECT_EQ(built, c.built) << c.id;
    }
    device->Release();
    EXPECT_NE(Log().find("PS ERROR: \n(4): error: unknown instruction 'foo'\n"), std::string::npos) << Log();
}

TEST(FastExp2, WithinATenThousandthOfThePowerOfTwo)
{
    for (double p = -126.0; p <= 20.0; p += 0.0137) {
        const double exact = std::exp2(p);
        EXPECT_LT(std::fabs(FastExp2(float(p)) - exact) / exact, 1e-4) << p;
    }
}

// The texel encodings, the reuse of textures and what an upload refuses.
TEST_F(Preview, EncodingsAndUploads)
{
    d3d9sw::SetDeviceLimits({8192, 16});
    Open(4, 4);
    float colours[3] = {2, 1, 0};
    ASSERT_TRUE(vis.UploadIllumMap(colours, IntPoint(1, 1, 1)));
    EXPECT_EQ(colours[0], 1.0f);
    EXPECT_EQ(colours[1], 0.5f);
    EXPECT_EQ(colours[2], 0.0f);
    const IntPoint one(1, 1, 1);
    EXPECT_EQ(Texel16(vis.IllumVolume(), one, 0, 0, 0, 0), 65535);
    EXPECT_EQ(Texel16(vis.IllumVolume(), one, 0, 0, 0, 1), 32768);
    EXPECT_EQ(Texel16(vis.IllumVolume(), one, 0, 0, 0, 2), 0);
    EXPECT_EQ(Texel16(vis.IllumVolume(), one, 0, 0, 0, 3), std::lround(0.002 * 65535));
    EXPECT_NE(vis.Toggles() & VolumeVis::kIllumMap, 0);

    const float table[6] = {1, 0, 0, 0, 1, 0};
    vis.UploadLookupTables(table, nullptr, 2);
    EXPECT_NE(vis.Toggles() & VolumeVis::kSimpleTransparency, 0);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(vis.EmissionTable()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const auto* texels = static_cast<const float*>(locked.pBits);
    EXPECT_EQ(texels[3], 0.0f);
    EXPECT_EQ(texels[0], 1.0f) << "the first entry at texel 0";
    vis.EmissionTable()->UnlockRect(0);

    const std::vector<float> grid(8 * 8 * 8, 0.5f);
    ASSERT_TRUE(vis.UploadVolume(grid.data(), grid.data(), IntPoint(8, 8, 8)));
    IDirect3DVolumeTexture9* first = vis.GridVolume();
    first->AddRef();
    ASSERT_TRUE(vis.UploadVolume(grid.data(), grid.data(), IntPoint(8, 8, 8)));
    EXPECT_EQ(vis.GridVolume(), first) << "the same size reuses the texture";
    ASSERT_TRUE(vis.UploadVolume(grid.data(), grid.data(), IntPoint(4, 8, 16)));
    EXPECT_NE(vis.GridVolume(), first) << "another size makes a new one";
    first->Release();

    d3d9sw::FailNextLocks(1);
    EXPECT_FALSE(vis.UploadVolume(grid.data(), grid.data(), IntPoint(4, 8, 16))) << "a failed lock is a failure";

    const std::vector<float> big(17 * 2 * 2, 0.5f);
    EXPECT_FALSE(vis.UploadVolume(big.data(), big.data(), IntPoint(17, 2, 2)));
    EXPECT_NE(vis.StateBits() & VolumeVis::kGridTooLarge, 0);
    EXPECT_EQ(vis.GridVolume(), nullptr);
    EXPECT_EQ(vis.GetMaxVolumeExtent(), 16u);
}

// The light sweep is redone when any of its inputs changes.
TEST_F(Preview, SettingsHashFollowsEveryInputOfTheSweep)
{
    VolumeVis base;
    std::vector<uint64_t> hashes{base.SettingsHash()};
    auto record = [&](auto change) {
        VolumeVis v;
        change(v);
        hashes.push_back(v.SettingsHash());
    };
    record([](VolumeVis& v) { v.SetLight({0, 0, 0}, {1, 0, 0, 0}, true); });
    record([](VolumeVis& v) { v.UploadLookupTables(nullptr, nullptr, 0); });
    record([](VolumeVis& v) { v.ambient[1] = 0.5f; });
    record([](VolumeVis& v) { v.lightColour[2] = 0.5f; });
    record([](VolumeVis& v) { v.SetLight({0, 0, 0}, {1, 0.5f, 0, 0}, false); });
    record([](VolumeVis& v) { v.SetLight({0, 1, 0}, {1, 0, 0, 0}, false); });
    record([](VolumeVis& v) { v.SetShading(0.5f, GlimraUtils::Color(0, 0, 0), 0.5f, 0, 1.0f); });
    for (size_t a = 0; a < hashes.size(); ++a)
        for (size_t b = a + 1; b < hashes.size(); ++b)
            EXPECT_NE(hashes[a], hashes[b]) << a << " and " << b;
}

// Without the grid drawn only the background raised to the inverse gamma;
// a lost device is rebuilt at the next render and needs a new upload; the
// saved picture is opaque unless alpha is kept; an empty variant draws the
// background and says so once.
TEST_F(Preview, RenderSaveAndRecover)
{
    SetLogFilePath(folder + "/kindralis.log");
    const std::string gap = "ps_2_x\n#define A @0\n#define B @2\nmov oC0, c0\n";
    RegisterResource(TestModule(), kShaderResourceType, 903, gap.data(), gap.size());
    Open(6, 4, 903);
    vis.SetShading(0.5f, GlimraUtils::Color(0.25f, 0.25f, 0.25f), 0.5f, 0, 2.0f);
    const std::vector<float> grid(4 * 4 * 4, 0.5f);
    ASSERT_TRUE(vis.UploadVolume(grid.data(), grid.data(), IntPoint(4, 4, 4)));
    vis.SetWorldMatrix(Scale(4));
    const Camera camera{{2, 2, 14}, 1.0f, 1.5f, 1.0f, 100.0f};
    vis.SetCamera(camera.Projection().data(), camera.Frame(), true);
    vis.Render(true);
    vis.Render(true);
    std::vector<uint8_t> pixels = BackBuffer(vis, folder, 6, 4);
    EXPECT_EQ(pixels[0], 128) << "0.25 to the power 1/2";
    EXPECT_EQ(pixels[(2 * 6 + 3) * 4], 128) << "the box's pixels too: its variant is empty";
    const std::string log = Log();
    const std::string line = "only the background is drawn";
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";

    ASSERT_TRUE(vis.SaveImage(folder + "/opaque.png", false));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder + "/opaque.png").c_str()));
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> opaque(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, opaque.data(), 0, nullptr));
    EXPECT_EQ(opaque[3], 255);
    EXPECT_EQ(pixels[3], 0) << "kept: the background has no opacity";
    EXPECT_FALSE(vis.SaveImage(folder + "/missing/x.png", false));

    d3d9sw::LoseDevice(vis.Device());
    vis.Render(true);
    EXPECT_NE(vis.StateBits() & VolumeVis::kDeviceLost, 0);
    vis.ClearPresented();
    vis.Render(true);
    EXPECT_EQ(vis.StateBits() & VolumeVis::kDeviceLost, 0);
    EXPECT_NE(vis.StateBits() & VolumeVis::kPresented, 0);
    EXPECT_EQ(vis.GridSize().x, 0) << "rebuilt: the grid must be uploaded again";
    EXPECT_EQ(vis.GridVolume(), nullptr);
}
