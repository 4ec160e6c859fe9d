/*
 * Registers the parameters of four plug-ins by appending rows to the table the caller hands in.
 * Nothing is read back or stored here, so the functions depend neither on each other nor on an
 * order of calls. Links between plug-ins are themselves rows: the simulator takes a cache, the
 * particle group takes a simulator, and the foam takes particle sources and a liquid simulator.
 * Several names occur in more than one table with the same default, and a change to one such row
 * does not reach its twin.
 */
#include "foundation/AColor.h"
#include "foundation/Color.h"
#include "platform/glimra/sdk/TraceTransform.h"
#include "standalone/library/ParameterTables.h"

// The tables of the cache, simulator, foam and particle-group plug-ins. The
// texts are the renderer's view of the parameters and are kept as they
// always were, misspellings included, since scenes and tools match them.

namespace Kindral {

using GlimraUtils::AColor;
using GlimraUtils::Color;
using GlimraUtils::kParamTypeTransformList;
using GlimraUtils::TraceTransform;


void BuildCacheTable(ParameterListDesc& table)
{
    table.addParamString("cache_path", "", -1, "simulator output cache path", nullptr);
    // The three sizes matter when "cache_path" names no file. Left at their defaults they describe
    // a grid of 1 * 1 * 1, a single cell. They are float rows although they count cells, so a
    // scene may hand in a fraction.
    table.addParamFloat("grid_size_x", 1.0f, -1, "Number of cells in x dimension if no cache file is specified; internally truncated to the nearest integer", nullptr);
    table.addParamFloat("grid_size_y", 1.0f, -1, "Number of cells in y dimension if no cache file is specified; internally truncated to the nearest integer", nullptr);
    table.addParamFloat("grid_size_z", 1.0f, -1, "Number of cells in z dimension if no cache file is specified; internally truncated to the nearest integer", nullptr);
    table.addParamFloat("cell_size", 1.0f, -1, "Size of a single grid cell", nullptr);
    // BuildSimTable has a row of the same name, default and text. The two are independent
    // registrations, so an edit here has to be repeated there if they are to stay alike.
    table.addParamBool("velocities_from_uvw", false, 0, "Create velocity channel from uvw movement", nullptr);
    table.addParamInt("anim_mode", 0, -1, "Animation mode, 0 - standard, 1 - direct frame index, 2 - loop", nullptr);
    // Has a meaning for "anim_mode" 2, the looped mode; the default mode is 0, standard.
    table.addParamInt("loop_overlap", 0, -1, "Number of overlapped frame in the looped animation mode.", nullptr);
    table.addParamInt("blend_method", 0, -1, "", nullptr);
    table.addParamInt("read_offset", 0, -1, "", nullptr);
    table.addParamInt("play_at", 0, -1, "", nullptr);
    table.addParamInt("max_length", 0, -1, "", nullptr);
    table.addParamFloat("play_speed", 1.0f, -1, "", nullptr);
    table.addParamFloat("t2f", 0.0f, -1, "Direct time to frame transformation.", nullptr);
    // Gives the length of a frame in ticks: at the default of 1000, a span of 2500 ticks is 2.5
    // frames. The name is in capitals, unlike its neighbours, and has to be spelled that way by
    // whoever sets it.
    table.addParamInt("TPF", 1000, -1, "ticks per frame", nullptr);
    table.addParamBool("flip_yz", false, -1, "If true, the yz axis of the cache will be flipped.", nullptr);
    table.addParamInt("load_flags", 0, -1, "used in RT to determine the frame loading flags", nullptr);
    table.addParamInt("smooth_mask", 0, -1, "", nullptr);
    // The three smoothing floats pass 32 where the surrounding rows pass -1, so do not copy an
    // ordinary scalar row over them.
    table.addParamFloat("smooth_threshold", 0.0f, 32, "", nullptr);
    table.addParamFloat("smooth_similarity", 0.0f, 32, "", nullptr);
    table.addParamFloat("smooth_randomize", 0.0f, 32, "", nullptr);
    table.addParamInt("free_mem_detect", 0, -1, "internally used", nullptr);
}

// "play_speed" is registered twice; scenes set both rows by the one name.
void BuildSimTable(ParameterListDesc& table)
{
    // The id is the one the "kindral_sim" rows of the other tables use, although this row is named
    // "cache" and asks for a cache.
    table.addParamPlugin("cache", 2011030201ull, -1, "The kindral cache that will be used with this simulator", nullptr);
    // First of the two rows of this name. Both start at 1.0 with the same remaining arguments, so
    // an unset scene gets 1.0 from either; change one default and the two rows disagree.
    table.addParamFloat("play_speed", 1.0f, -1, "", nullptr);
    table.addParamBool("enabled", true, -1, "set to false to disable. ", nullptr);
    // Weaker than "enabled": with this off the data is still loaded for textures and emissive
    // lights, so the two switches cannot be folded into one.
    table.addParamBool("render", true, -1, "set to false to disable rendering. The data is still loaded and Kindral textures and emissive lights will still work.", nullptr);
    // Of the two -1 values the first is the default and the second is the argument that the other
    // scalar rows pass as well.
    table.addParamInt("contentTime", -1, -1, "force using an externally set content time", nullptr);
    // Identity leaves points where they are, so a scene that does not set the row gets no extra
    // movement, rotation or scaling from it.
    table.addParamTransform("node_transform", 1, TraceTransform::Identity(), -1, "The transformation matrix for the instance that uses this simulator", nullptr);
    table.addParamBool("wind_from_movement", false, -1, nullptr, nullptr);
    table.addParamFloat("unit_scale", 1.0f, -1, "The scaling between simulation and scene units", nullptr);
    table.addParamFloat("frame_duration", 0.0f, -1, "Override the frame duration in the cache", nullptr);
    // The source codes are not shared between the "arg" rows. Here 0 selects the texture, while in
    // "earg" and "darg" 0 means disabled and the texture is 4. The list also jumps from 3 to 10,
    // so treat the value as a code and not as a range.
    table.addParamInt("sarg", 1, -1, "0-texture; 1-T; 2-Sm; 3-V; 10-fuel", nullptr);
    table.addParamTexture("stex", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "", nullptr);
    table.addParamFloat("surflevel", 1000.0f, -1, "", nullptr);
    table.addParamInt("solidbelow", 0, -1, "", nullptr);
    table.addParamInt("displacement", 0, -1, "", nullptr);
    table.addParamInt("displ2d", 1, -1, "", nullptr);
    table.addParamFloat("displmul", 1.0f, -1, "", nullptr);
    table.addParamTexture("displ0", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "", nullptr);
    table.addParamTexture("displ1", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "", nullptr);
    table.addParamTexture("displ2", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "", nullptr);
    table.addParamInt("rendstep", 50, -1, "", nullptr);
    // An int row used as a switch, as its text shows with "if true". It takes 0 or 1 from scenes,
    // and turning it into a bool row would change its registered type.
    table.addParamInt("lightcache", 1, -1, "if true, a light cache will be used for diffuse lighting", nullptr);
    table.addParamFloat("lightcachesr", 0.0f, -1, "", nullptr);
    table.addParamInt("pmbounces", 1, -1, "", nullptr);
    table.addParamInt("heathaze", 0, -1, "", nullptr);
    table.addParamFloat("hhfactor", 1.0f, -1, "", nullptr);
    table.addParamInt("rendsolid", 0, -1, "", nullptr);
    table.addParamInt("geommode", 0, -1, "", nullptr);
    table.addParamBool("left_handed_coord", false, -1, "", nullptr);
    table.addParamInt("jitter", 1, -1, "", nullptr);
    table.addParamFloat("softb", 0.0f, -1, "", nullptr);
    table.addParamFloat("difmul", 1.0f, -1, "", nullptr);
    // The default of 2 picks spherical sampling; 0 and 1 are truncating and linear.
    table.addParamInt("sampler", 2, -1, "0-trunc; 1-linear; 2-spherical", nullptr);
    table.addParamFloat("smoketransp", 0.5f, -1, "", nullptr);
    table.addParamFloat("stoptransp", 0.99f, -1, "", nullptr);
    table.addParamFloat("skiptransp", 0.001f, -1, "", nullptr);
    // Second row of this name, kept equal to the one near the top of the table.
    table.addParamFloat("play_speed", 1.0f, -1, "", nullptr);
    // Read the codes and not the name: 0 means scattering is enabled and 1 means it is disabled.
    // The default, 2, is the analytic method. The foam table has the same four codes and the same
    // default under the name "scattering".
    table.addParamInt("noscatter", 2, -1, "0-enabled; 1-disabled; 2-analytic; 3-analytic+shadows", nullptr);
    // On by default, so the transparency values are read as opacity: 0.25 then stands for a
    // quarter opaque, not a quarter clear. Flipping the default would reverse the look of scenes
    // that leave the row unset.
    table.addParamInt("transpmode", 1, -1, "if 1, the values are interpreted as opacity insteead of transparency.", nullptr);
    table.addParamFloat("bias", 1.0f, -1, "", nullptr);
    table.addParamInt("usebias", 0, -1, "", nullptr);
    table.addParamBool("wrapx", false, -1, "", nullptr);
    table.addParamBool("wrapy", false, -1, "", nullptr);
    table.addParamBool("wrapz", false, -1, "", nullptr);
    // The text speaks of a list, and the row passes 0 where single plug-in rows such as "cache"
    // and "gizmo" pass -1.
    table.addParamPlugin("lightlinks", 2004353029ull, 0, "light linking list used in volumetric mode", nullptr);
    table.addParamInt("bounces", 0, -1, "max GI bounces", nullptr);
    table.addParamFloat("velocity_mult", 1.0f, -1, "Velocity multiplier for the volume renderer.", nullptr);
    table.addParamBool("velocities_from_uvw", false, 0, "Create velocity channel from uvw movement", nullptr);
    // The mesh rows that follow, from smoothing to the ocean level, have defaults of their own,
    // but this switch is off until a scene sets it.
    table.addParamBool("mesher", false, -1, "If true, use mesher to generate runtime glimra static mesh", nullptr);
    table.addParamInt("smoothmesh", 5, -1, "Mesh smoothing iterations", nullptr);
    table.addParamFloat("meshsubdiv", 2.0f, -1, "Mesh skyline subdivisions", nullptr);
    table.addParamFloat("darksky", 0.5f, -1, "Mesh skyline darkening", nullptr);
    table.addParamBool("ocean", false, -1, "If true, generate 'ocean' geometry outisde the simulator.", nullptr);
    // The foam table repeats this row with the same default of 50. A simulator and a foam that
    // leave it unset therefore agree on the level, which is lost if one default is changed alone.
    table.addParamFloat("oceanlevel", 50.0f, -1, "Mesh 'ocean' level", nullptr);
    // The offset and scale rows default to 0 and 1, so normalized positions span 0 to 1 unless a
    // scene changes them.
    table.addParamInt("normalized_positions", 0, -1, "If true, ecolor_position, dcolor_positions and transp_positions are normalized between offset and scale.", nullptr);
    table.addParamInt("mod_e", 0, -1, "", nullptr);
    // Unlike "sarg", 0 switches the emission off and 4 selects the texture. The default of 1 takes
    // T, as it does in "sarg" and "targ".
    table.addParamInt("earg", 1, -1, "0-disabled; 1-T; 2-Sm; 3-V; 4-texture; 10-fuel", nullptr);
    table.addParamTexture("etex", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "", nullptr);
    table.addParamColor("ecolor", Color(0.0f, 0.0f, 0.0f), -1, "raw emissive table", nullptr);
    // The emission color ramp is split over three rows: positions, colors and interpolations. A
    // point of the ramp is therefore not complete in one row, and an edit to one of them has to
    // keep the other two in step.
    table.addParamFloat("ecolor_positions", 0.0f, 0, "positions of the emission color ramp", nullptr);
    table.addParamColor("ecolor_colors", Color(0.0f, 0.0f, 0.0f), 0, "colors of the emission color ramp", nullptr);
    // The codes select how the ramp runs between its points; the default, 0, is none. The
    // luminance, diffuse and transparency ramps further down use the same four codes.
    table.addParamInt("ecolor_interpolations", 0, 0, "0: none, 1: linear, 2: smooth, 3: spline", nullptr);
    table.addParamFloat("elum_positions", 1.0f, 0, "positions of the luminance ramp", nullptr);
    table.addParamFloat("elum_values", 0.0f, 0, "values of the luminance ramp", nullptr);
    table.addParamInt("elum_interpolations", 0, 0, "0: none, 1: linear, 2: smooth, 3: spline", nullptr);
    table.addParamFloat("ecolor_offset", 0.0f, -1, "", nullptr);
    table.addParamFloat("ecolor_scale", 1.0f, -1, "", nullptr);
    table.addParamFloat("emult", 1.0f, -1, "", nullptr);
    table.addParamInt("no_alpha_e", 0, -1, "", nullptr);
    table.addParamInt("mod_d", 0, -1, "", nullptr);
    // The default of 5 is a code that the emission and transparency rows do not have. It makes an
    // untouched simulator take its diffuse color from "simple_color" and not from the ramp or the
    // texture.
    table.addParamInt("darg", 5, -1, "0-disabled; 1-T; 2-Sm; 3-V; 4-texture; 5-simple color; 10-fuel", nullptr);
    table.addParamTexture("dtex", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "", nullptr);
    table.addParamColor("dcolor", Color(0.0f, 0.0f, 0.0f), -1, "raw diffuse table", nullptr);
    table.addParamFloat("dcolor_positions", 0.0f, 0, "positions of the diffuse color ramp", nullptr);
    table.addParamColor("dcolor_colors", Color(0.0f, 0.0f, 0.0f), 0, "colors of the diffuse color ramp", nullptr);
    table.addParamInt("dcolor_interpolations", 0, 0, "0: none, 1: linear, 2: smooth, 3: spline", nullptr);
    table.addParamFloat("dcolor_offset", 0.0f, -1, "", nullptr);
    table.addParamFloat("dcolor_scale", 1.0f, -1, "", nullptr);
    // Used for "darg" 5, which is that row's default, so this dark grey of 0.2 per component is
    // the diffuse color of a simulator with no color settings.
    table.addParamAColor("simple_color", AColor(0.2f, 0.2f, 0.2f, 1.0f), -1, "", nullptr);
    table.addParamInt("mod_t", 0, -1, "", nullptr);
    // Here 0 means simple smoke, not disabled as in "earg" and "darg", so a zero carried over from
    // those rows does not turn the transparency source off.
    table.addParamInt("targ", 1, -1, "0-simple smoke; 1-T; 2-Sm; 3-V; 4-texture; 10-fuel", nullptr);
    table.addParamTexture("ttex", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "", nullptr);
    table.addParamFloat("transp", 0.0f, -1, "raw transparency table", nullptr);
    // The transparency ramp is split in the same way as the color ramps, but its values are plain
    // floats and not colors.
    table.addParamFloat("transp_positions", 0.0f, 0, "positions of the transparency ramp", nullptr);
    table.addParamFloat("transp_values", 0.0f, 0, "values of the transparency ramp", nullptr);
    table.addParamInt("transp_interpolations", 0, 0, "0: none, 1: linear, 2: smooth, 3: spline", nullptr);
    table.addParamFloat("transp_offset", 0.0f, -1, "", nullptr);
    table.addParamFloat("transp_scale", 1.0f, -1, "", nullptr);
    table.addParamFloat("tmult", 1.0f, -1, "", nullptr);
    table.addParamFloat("transp_power", 1.0f, -1, "", nullptr);
    table.addParamFloat("shadow_opacity", 1.0f, -1, nullptr, nullptr);
    // One name carries the aspects of 3 axes, and the row passes 0 like the ramp lists. The
    // default of 1.0 stands for no stretch.
    table.addParamFloat("cell_aspect", 1.0f, 0, "Cell stretch aspect for the 3 axis", nullptr);
    // The texture has code 2 here, against 0 in "sarg" and 4 in "earg", "darg" and "targ". Code 1
    // is not listed.
    table.addParamInt("varg", 0, -1, "0-normal velocity; 2-texture", nullptr);
    table.addParamTexture("vtex", AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "velocity texture", nullptr);
    table.addParamInt("mod_v", 0, -1, "", nullptr);
    // A color row is used to carry three components per velocity. The unit is distance per frame,
    // so the results of DeriveUvwVelocities, which are divided by the frame duration, do not fit
    // without conversion.
    table.addParamColor("velocities", Color(0.0f, 0.0f, 0.0f), 0, "Specify directly the velocities in distance per frame", nullptr);
    // Off by default, so setting "gizmo" alone is not enough to limit the volume. "invgizmo" is a
    // separate row that reverses the meaning of the gizmo.
    table.addParamInt("usegizmo", 0, -1, "enable using of gizmos", nullptr);
    table.addParamInt("invgizmo", 0, -1, "invert meaning of gizmos", nullptr);
    table.addParamPlugin("gizmo", 2004287491ull, -1, "geometry to define the rendering volume", nullptr);
    table.addParamTransform("gizmo_transform", 1, TraceTransform::Identity(), -1, "world transformation of the gizmo", nullptr);
    // The switch starts on, but "lights" starts at 0 additional lights, so a scene has to raise
    // that number to ask for more.
    table.addParamInt("al_enable", 1, -1, "enable the additional emissive lights", nullptr);
    table.addParamInt("lights", 0, -1, "additional number of emissive lights", nullptr);
    table.addParamInt("al_placing", 0, -1, "emissive lights placement type, 0-simple, 1-inside, 2-grid", nullptr);
    table.addParamInt("al_sampling", 0, -1, "sampling type, 0-simple, 1-DMC", nullptr);
    // Belongs to "al_sampling" 1, the DMC method. With the default method, 0, simple sampling is
    // chosen.
    table.addParamInt("al_subdivs", 0, -1, "number of subdivision for the DMC light sampling", nullptr);
    table.addParamInt("al_csubdivs", 1000, -1, "number of caustics subdivision for lights", nullptr);
    table.addParamFloat("al_cmult", 1.0f, -1, "", nullptr);
    table.addParamBool("persistlights", false, -1, "if true, the emissive lights will be created, even the volume is not renderable", nullptr);
    // Has three states and is not a plain switch: 0 is the default, 1 asks for raytraced shadows
    // and 2 for a grid map. Testing it as true or false would merge the last two.
    table.addParamInt("selfshadow", 0, -1, "if 1, the emission lights will cast raytraced shadows to the volume. if 2, a grid map will be used to determine illumination.", nullptr);
    table.addParamFloat("gridreduct", 10.0f, -1, "", nullptr);
    table.addParamFloat("lightsmult", 1.0f, -1, "", nullptr);
    table.addParamFloat("lightscut", 0.001f, -1, "cut off threshold for the lights", nullptr);
    table.addParamFloat("radmult", 1.0f, -1, "", nullptr);
    table.addParamFloat("self_illum_map_min_pow", 0.1f, -1, "", nullptr);
    table.addParamInt("generate_gi", 1, -1, "", nullptr);
    table.addParamInt("receive_gi", 1, -1, "", nullptr);
    table.addParamFloat("gen_gi_mult", 1.0f, -1, "", nullptr);
    table.addParamFloat("rec_gi_mult", 1.0f, -1, "", nullptr);
    table.addParamInt("generate_caust", 1, -1, "", nullptr);
    table.addParamInt("receive_caust", 1, -1, "", nullptr);
    table.addParamFloat("caust_mult", 1.0f, -1, "", nullptr);
    // Five separate switches, one per kind of ray, start at true, so an object is visible to them
    // until a scene hides it from some.
    table.addParamBool("camera_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("reflections_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("refractions_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("gi_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("shadows_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("use_progressive", false, -1, "Use progressive rendering, instead of single sample.", nullptr);
    // The result of the light is split over four rows that share one id: the full result, the raw
    // diffuse, the diffuse and the specular part. They differ by name alone, so a mixed-up name
    // would send the wrong part to a channel.
    table.addParamPlugin("channels", 2005101401ull, 0, "Render channels the result of this light will be written to", nullptr);
    table.addParamPlugin("channels_raw", 2005101401ull, 0, "Render channels the raw diffuse result of this light will be written to", nullptr);
    table.addParamPlugin("channels_diffuse", 2005101401ull, 0, "Render channels the diffuse result of this light will be written to", nullptr);
    table.addParamPlugin("channels_specular", 2005101401ull, 0, "Render channels the specular result of this light will be written to", nullptr);
    table.addParamColor("material_id", Color(0.0f, 0.0f, 0.0f), -1, "Material ID", nullptr);
    table.addParamInt("volnorm", 0, -1, "if true, write to normals in volume mode", nullptr);
    table.addParamInt("volzdepth", 0, -1, "if true, write to the z-depth render element", nullptr);
}

void BuildFoamTable(ParameterListDesc& table)
{
    table.addParamBool("enabled", true, -1, "enable rendeirng", nullptr);
    table.addParamInt("geommode", 0, -1, "", nullptr);
    // This row takes several sources, and "particle_tm" supplies a transformation for each of
    // them. The order of the two lists therefore has to match.
    table.addParamPlugin("particle_source", 2011100301ull, 0, "A list of particles source", nullptr);
    // Goes through the general addParam with an explicit type, since the value is a list of
    // transforms. No default is passed, unlike the single transform rows, which start at identity.
    table.addParam("particle_tm", kParamTypeTransformList, -1, "A list of transformations per particles source", nullptr);
    table.addParamColor("color", Color(1.0f, 1.0f, 1.0f), -1, "foam color", nullptr);
    table.addParamInt("bounces", 0, -1, "max bounces", nullptr);
    table.addParamFloat("minw", 0.01f, -1, "reflection cut off", nullptr);
    table.addParamFloat("ri", 2.0f, -1, "refraction index", nullptr);
    table.addParamFloat("difmul", 1.0f, -1, "diffuse multiplier", nullptr);
    table.addParamFloat("hlwidth", 0.5f, -1, "highlights width", nullptr);
    table.addParamFloat("hlmult", 1.0f, -1, "highlights multiplier", nullptr);
    table.addParamFloat("reduction", 0.0f, -1, "particle reduction", nullptr);
    table.addParamFloat("pvar", 0.5f, -1, "pressure variation", nullptr);
    // The multiplier of 1 and the addend of 0 are neutral, so with no variation particles keep the
    // size they come with.
    table.addParamFloat("szmul", 1.0f, -1, "size multiplier", nullptr);
    table.addParamFloat("szadd", 0.0f, -1, "size addend", nullptr);
    table.addParamFloat("szvar", 0.0f, -1, "size variation", nullptr);
    table.addParamFloat("szdist", 1.0f, -1, "size distribution", nullptr);
    // Same codes and default as "noscatter" in the simulator table, under a name that does not
    // suggest a negation.
    table.addParamInt("scattering", 2, -1, "scattering method - 0:enabled, 1:disabled, 2:analytic, 3:analytic+shadows", nullptr);
    table.addParamInt("mode", 1, -1, "rendering mode - 0:bubble, 1:cellular, 2:splashes", nullptr);
    table.addParamBool("optimize", true, -1, "optimize bad systems", nullptr);
    // Here 0 is not off: it follows the renderer's own setting. Use 1 to force motion blur on and
    // 2 to force it off.
    table.addParamInt("moblur", 0, -1, "motion blur - 0:from Glimra, 1:force on, 2:force off", nullptr);
    table.addParamFloat("mbstep", 1.0f, -1, "motion blur step", nullptr);
    table.addParamInt("mblimit", 100, -1, "maximum point expansion with motion blur", nullptr);
    table.addParamFloat("velmult", 1.0f, -1, "particle velocity multiplier", nullptr);
    // The codes lean on other rows. Values 1 and 2 need the above or under water flag, which comes
    // from "liquid_sim", and 3 and 4 compare the particle size with "szlimit". The default of 0
    // renders the whole group.
    table.addParamInt("subgroup", 0, -1, "render subgroup - 0:all, 1:under water, 2:above water, 3:above the size limit, 4:below the size limit", nullptr);
    table.addParamBool("nolqshadows", false, -1, "disable liquid shadows", nullptr);
    table.addParamBool("ignoresize", false, -1, "ignores the particle size", nullptr);
    table.addParamFloat("szlimit", 1.0f, -1, "size limit. Particle below/above this limit will not be shaded", nullptr);
    table.addParamFloat("fogres", 1.0f, -1, "fog resolution", nullptr);
    table.addParamFloat("fogmult", 1.0f, -1, "fog multiplier", nullptr);
    table.addParamInt("rendstep", 50, -1, "", nullptr);
    // Both map switches start off, so assigning "reflmap" or "envmap" has to go together with
    // turning on the matching switch.
    table.addParamBool("usereflmap", false, -1, "enable the reflection map", nullptr);
    table.addParamBool("useenvmap", false, -1, "enable the environment map", nullptr);
    // No default color is given here or for "envmap", unlike the texture rows of the simulator
    // table, which pass a zero color.
    table.addParamTexture("reflmap", -1, "reflection texture", nullptr);
    table.addParamTexture("envmap", -1, "environment texture", nullptr);
    table.addParamInt("usegizmo", 0, -1, "enable using of gizmos", nullptr);
    table.addParamInt("invgizmo", 0, -1, "invert meaning of gizmos", nullptr);
    table.addParamPlugin("gizmo", 2004287491ull, -1, "geometry to define the rendering volume", nullptr);
    table.addParamTransform("gizmo_transform", 1, TraceTransform::Identity(), -1, "world transformation of the gizmo", nullptr);
    // Must be turned on together with "liquid_sim". The same pairing of an int switch and a
    // plug-in row is used for "usegizmo" and "useglass".
    table.addParamInt("useliquid", 0, -1, "enable the liquid_sim", nullptr);
    table.addParamPlugin("liquid_sim", 2011030201ull, -1, "liquid kindral simulator used to determine above/under water flag", nullptr);
    table.addParamInt("useglass", 0, -1, "enable using of glass geometry", nullptr);
    table.addParamPlugin("glass", 2004287491ull, -1, "glass geometry", nullptr);
    table.addParamTransform("glass_transform", 1, TraceTransform::Identity(), -1, "world transformation of the glass", nullptr);
    table.addParamPlugin("lightlinks", 2004353029ull, 0, "light linking list used in volumetric mode", nullptr);
    table.addParamInt("lightcache", 1, -1, "if true, a light cache will be used for diffuse lighting", nullptr);
    table.addParamBool("pmprimary", false, -1, "enable/disable particle mode of primary rays", nullptr);
    table.addParamFloat("oceanlevel", 50.0f, -1, "Mesh 'ocean' level", nullptr);
    table.addParamInt("generate_gi", 1, -1, "", nullptr);
    table.addParamInt("receive_gi", 1, -1, "", nullptr);
    table.addParamFloat("gen_gi_mult", 1.0f, -1, "", nullptr);
    table.addParamFloat("rec_gi_mult", 1.0f, -1, "", nullptr);
    table.addParamInt("generate_caust", 1, -1, "", nullptr);
    table.addParamInt("receive_caust", 1, -1, "", nullptr);
    table.addParamFloat("caust_mult", 1.0f, -1, "", nullptr);
    table.addParamBool("camera_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("reflections_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("refractions_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("gi_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("shadows_visibility", true, -1, nullptr, nullptr);
    table.addParamBool("use_progressive", false, -1, "Use progressive rendering, instead of single sample.", nullptr);
    table.addParamColor("material_id", Color(0.0f, 0.0f, 0.0f), -1, "Material ID", nullptr);
    table.addParamInt("volzdepth", 0, -1, "if true, write to the z-depth render element", nullptr);
    table.addParamInt("part_age", 0, -1, "if true, write to the particle age render element", nullptr);
}

void BuildPGroupTable(ParameterListDesc& table)
{
    // Together with "pgroup" this identifies the particles: the simulator says where to look and
    // the name says which of its groups to take.
    table.addParamPlugin("kindral_sim", 2011030201ull, -1, "The kindral simulator that exports the particle group", nullptr);
    // The default is an empty name, so the scene has to supply the name of the group it wants.
    table.addParamString("pgroup", "", -1, "the name of the particle group that will be used as a source", nullptr);
    // Random lifespans, mode 2, build on the three rows below: a base, an amount of variation and
    // a seed. With the default of 0 the choice is left to the default lifespan, so setting
    // "lifespan" without changing the mode asks for nothing else.
    table.addParamInt("lifespan_mode", 0, -1, "lifespan mode: 0-default, 1-constant, 2-random", nullptr);
    table.addParamInt("lifespan_seed", 0, -1, "lifespan randomization seed", nullptr);
    table.addParamFloat("lifespan", 0.0f, -1, "lifespan base", nullptr);
    table.addParamFloat("lifespan_random", 0.0f, -1, "lifespan randomization", nullptr);
}

}  // namespace Kindral
