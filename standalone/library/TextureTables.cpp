/*
 * Builds the parameter blocks of the color textures in constructors, so creating an object
 * registers its rows. MappedTextureParams adds the placement and noise rows and takes flags for
 * the optional ones. The two Kindral texture blocks construct it first and then append their own
 * rows, so the mapping rows precede the specific ones. Differences between the renderer versions
 * are confined to the constants, AddSwitch, Ui3 and a few conditional rows, which keeps most
 * registrations common to both builds.
 */
#include "foundation/AColor.h"
#include "foundation/Color.h"
#include "standalone/library/ParameterTables.h"

// The blocks of the two colour texture plug-ins. This file is compiled once
// per renderer SDK: the 2.x renderer knows no enable or display-name ui
// texts, takes the uvw generator as a plain texture and has int switches
// where the 3.x one has bools. KINDRALIS_GLIMRA_SDK2 selects the 2.x rows.

namespace Kindral {

namespace {

#if KINDRALIS_GLIMRA_SDK2
// The "uvwgen" row is written once and takes its id from here, so the id has to be defined in both
// branches.
constexpr uint64_t kUvwGeneratorId = 2004353026ull;
// Null stands for no ui text in the 2.x build. Keeping the names defined lets the placement rows
// be shared without a condition around them.
constexpr const char* kEnablePlacement = nullptr;
constexpr const char* kEnablePlace = nullptr;
#else
constexpr uint64_t kUvwGeneratorId = 2014021801ull;
// Lists the types crop (1) and place (2), so the sector rows are disabled for type 0, where the
// whole texture is valid.
constexpr const char* kEnablePlacement = "enable=(::placement_type=1; ::placement_type=2)";
// Narrower than the text above: jitter and the two tiling switches belong to type 2, place, and
// not to crop.
constexpr const char* kEnablePlace = "enable=(::placement_type=2)";
#endif

// The switches of tiling and noise: bools for 3.x, ints for 2.x.
void AddSwitch(ParameterListDesc& table, const char* name, const char* description, const char* ui)
{
#if KINDRALIS_GLIMRA_SDK2
    // An int of 0 is the 2.x counterpart of false, so a switch starts off in both builds.
    table.addParamInt(name, 0, -1, description, ui);
#else
    table.addParamBool(name, false, -1, description, ui);
#endif
}

// A ui text that only the 3.x renderer is given.
const char* Ui3(const char* text) { return KINDRALIS_GLIMRA_SDK2 ? nullptr : text; }

}  // namespace

CommonTextureParams::CommonTextureParams()
{
    addParamInt("compatibility_with", 0, -1,
                "This is used to differentiate between textures exported from different applications. The value "
                "means : 0 - 3ds Max (this is also the default), 1 - Maya, ...",
                "enum=(0:Max;1:Maya)");
#if KINDRALIS_GLIMRA_SDK2
    // The two versions of this row share name, default and codes. They differ in the texts, since
    // the 3.x one ties code 1 to "compatibility_with": intensity for 0, luminance for 1.
    addParamInt("alpha_from_intensity", 0, -1,
                "If 2- the alpha is forced to 1.0f; 1-the resulting alpha is the color intensity; 0 - the alpha is "
                "taken from the bitmap alpha",
                "enum=(0:Bitmap alpha;1:Color intensity;2:Force opaque)");
#else
    addParamInt("alpha_from_intensity", 0, -1,
                "If 2 - the alpha is forced to 1.0f; 1 - the resulting alpha is the color intensity (if "
                "compatibility_with is 0) or the color luminance (if compatibility_with is 1); 0 - the alpha is "
                "taken from the bitmap alpha",
                "enum=(0:Bitmap alpha;1:Color intensity/luminance;2:Force opaque)");
#endif
    addParamBool("invert", false, -1, "If true, the resulting texture color will be inverted", nullptr);
    // Starts at true but has an effect together with "invert", which starts at false. Turning
    // "invert" on therefore inverts the alpha as well unless this row is cleared.
    addParamBool("invert_alpha", true, -1,
                 "If true and invert is on, the resulting texture alpha will be inverted too. If false, just the "
                 "color will be inverted",
                 Ui3("enable=(::invert=1)"));
    // The multiplier of 1 and the offset of 0 that follows are neutral: a component of 0.3 stays
    // 0.3 * 1 + 0 = 0.3. The alpha pair below has the same defaults as plain floats.
    addParamTexture("color_mult", GlimraUtils::AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "A multiplier for the texture color",
                    nullptr);
    addParamTexture("color_offset", GlimraUtils::AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "An additional offset for the texture color",
                    nullptr);
    addParamTextureFloat("alpha_mult", 1.0f, -1, "A multiplier for the texture alpha", nullptr);
    addParamTextureFloat("alpha_offset", 0.0f, -1, "An additional offset for the texture alpha", nullptr);
    addParamTexture("nouvw_color", GlimraUtils::AColor(0.5f, 0.5f, 0.5f, 1.0f), -1,
                    "The color when there are no valid uvw coordinates", Ui3("displayName=(No UVs Color)"));
    // Color and transparency are registered as color outputs, alpha and intensity as float
    // outputs, so the two kinds need different calls.
    addOutputParamTexture("color", "The resulting color", nullptr);
    addOutputParamTexture("out_transparency", "The resulting transparency", nullptr);
    addOutputParamTextureFloat("out_alpha", "The resulting alpha", nullptr);
    addOutputParamTextureFloat("out_intensity", "The resulting intensity", nullptr);
}

// Treats the flags as bits, so they can be combined. The wrap bit is tested inside the 3D mapping
// branch and has no effect without kUse3dMapping. Both Kindral texture blocks pass kUse3dMapping
// alone, so they get "use_3d_mapping" but neither "tile" nor "wrap".
MappedTextureParams::MappedTextureParams(int flags)
{
    if (flags & kTile)
        addParamInt("tile", 1, -1,
                    "0: not tiling; 1: tile in UV; 2: tile in U; 3: tile in V; 4: tile in UV, but not filter tiling;",
                    "enum=(0:No tiling;1:Tile in UV;2:Tile in U;3:Tile in V;4:Tile in UV, but no filter tiling)");
    if (flags & kUse3dMapping) {
        addParamBool("use_3d_mapping", false, -1, nullptr, nullptr);
        if (flags & kWrap)
            addParamBool("wrap", true, -1, nullptr, nullptr);
    }
    addParamPlugin("uvwgen", kUvwGeneratorId, -1, "The uvw generator for the texture", nullptr);
    addParamInt("placement_type", 0, -1,
                "The way the valid portion of the texture is applied: 0 - the whole texture is valid, 1 - crop, 2 "
                "-place",
                "enum=(0:Whole texture is valid;1:Crop;2:Place)");
    // Origin 0, 0 and size 1, 1 cover the full texture, so switching the placement type changes
    // nothing until the sector is edited.
    addParamFloat("u", 0.0f, -1, "U coordinate of the valid texture sector", kEnablePlacement);
    addParamFloat("v", 0.0f, -1, "V coordinate of the valid texture sector", kEnablePlacement);
    addParamFloat("w", 1.0f, -1, "Width of the valid texture sector", kEnablePlacement);
    addParamFloat("h", 1.0f, -1, "Height of the valid texture sector", kEnablePlacement);
    addParamFloat("jitter", 0.0f, -1, "Amount of random placement variation", kEnablePlace);
    AddSwitch(*this, "tile_u", "If true there is horizontal tiling", kEnablePlace);
    AddSwitch(*this, "tile_v", "If true there is vertical tiling", kEnablePlace);
#if KINDRALIS_GLIMRA_SDK2
    // The branches differ in texts alone; names and order are the same, and AddSwitch picks the
    // row type.
    AddSwitch(*this, "uv_noise_on", "If true the noise is enabled", nullptr);
    AddSwitch(*this, "uv_noise_animate", "If true the noise is animated", nullptr);
#else
    AddSwitch(*this, "uv_noise_on", "If true the noise is enabled.", "displayName=(UV noise on)");
    AddSwitch(*this, "uv_noise_animate", "If true the noise is animated. Use \"UV noise phase\" to animate the noise.",
              "enable=(::uv_noise_on=1), displayName=(Animate UV noise)");
#endif
    addParamFloat("uv_noise_amount", 1.0f, -1, "UV noise amount",
                  Ui3("enable=(::uv_noise_on=1), displayName=(UV noise amount)"));
    addParamFloat("uv_noise_levels", 1.0f, -1, "UV noise iterations",
                  Ui3("enable=(::uv_noise_on=1), displayName=(UV noise levels)"));
    addParamFloat("uv_noise_size", 1.0f, -1, "UV noise size",
                  Ui3("enable=(::uv_noise_on=1), displayName=(UV noise size)"));
    // The phase has always been registered under this name; scenes use it.
    addParamFloat("un_noise_phase", 0.0f, -1, "UV noise phase",
                  Ui3("enable=(::uv_noise_on=1, ::uv_noise_animate=1), displayName=(UV noise phase)"));
}

// Adds its own "tiling" row, with codes for single, wrap and mirror, because the base is not asked
// for "tile".
KindralTexParams::KindralTexParams() : MappedTextureParams(kUse3dMapping)
{
    addParamPlugin("kindral_sim", 2011030201ull, -1,
                   "A plugin that supports KindralSimInterface and can be used to load a kindral frame", nullptr);
    addParamInt("channel", 0, -1, "0-emissive, 1-diffuse, 2-alpha, 3-velocity, 4-uvw, 5-temp, 6-smoke, 7-fuel",
                nullptr);
    addParamInt("tiling", 0, -1, "0-single, 1-wrap, 2-mirror", nullptr);
    addParamBool("skip_fine_displ", false, -1, nullptr, nullptr);
    addParamInt("up_vector", 0, -1, "0-z, 1-y", nullptr);
    addParamBool("texture2d", false, -1, "if true, the texture will act as two dimensional.", nullptr);
    // Off by default, which leaves the mapping to the "uvwgen" row of the base; when on, the
    // simulator supplies the 3D mapping.
    addParamBool("auto_map", false, -1,
                 "if true, the texture will no use the uvw generator, but the simulator for 3d mapping.", nullptr);
}

KindralOceanTexParams::KindralOceanTexParams() : MappedTextureParams(kUse3dMapping)
{
    addParamBool("vector", true, -1, "", nullptr);
    addParamBool("usewind", true, -1, "", nullptr);
    addParamFloat("wind", 3.0f, -1, "", nullptr);
    addParamInt("lod", 10, -1, "", nullptr);
    addParamFloat("sharpness", 0.9f, -1, "", nullptr);
    addParamFloat("velmult", 1.0f, -1, "", nullptr);
    addParamFloat("velcoh", 1.0f, -1, "", nullptr);
    addParamFloat("rgbmult", 1.0f, -1, "", nullptr);
    addParamFloat("rgboffset", 1.0f, -1, "", nullptr);
    addParamFloat("meter_scale", 1.0f, -1, "", nullptr);
    // Starts at 1, while KindralTexParams starts the row of this name at 0, so it cannot move to
    // the common base with one default.
    addParamInt("up_vector", 1, -1, "", nullptr);
    addParamInt("seed", 123456789, -1, "", nullptr);
    addParamFloat("bell", 0.5f, -1, "", nullptr);
}

}  // namespace Kindral
