/*
 * Holds the assembler source of the GPU preview's two pixel shaders and registers it, so that
 * BuildShaderVariants can load it by id. The texts are templates: the toggles choose code paths
 * when a variant is assembled, not while it runs. The light shader's output, copied slice by slice
 * into a volume, is what the camera shader samples from s2. Registration has to come before the
 * variants are built.
 */
#include "ui/preview/PreviewShaders.h"

#include <cstring>

#include "platform/win/gui/Resources.h"

// Registers: r0 the colour (alpha: the transmittance so far), r1 the point,
// r2 the step, r3 the grid sample, r4.x the transparency, r5 the emission,
// r6 the slice colour, r7 and r8 scratch.
const char* CameraShaderText()
{
    // In perspective c11 holds grid cells over step length, so dividing the direction by its
    // scaled length gives one march step: with 100 cells and step 0.5, c11 is 200 and r2 is 1/200
    // along an axis. A coordinate of exactly 1 has fraction 0 and counts as outside. SPRFIRE adds
    // emission and leaves the transmittance alone.
    return R"(// ps_2_x
ps_2_x
// Ray march from the far faces of the grid's box toward the camera,
// compositing back to front over the background.
#define PERSPECTIVE @0
#define SIMPLETRANSP @1
#define LIGHTING @2
#define SPRFIRE @3
#define EMISSIVE @4
#define ILLUMMAP @5
def c0, 0, 0, 0, 0
def c1, 1, 1, 1, 1
def c3, 0.5, 0.5, 0.5, 0.5
def c4, 739617, 518429, 195274, 0
def c6, 256, 256, 256, 256
dcl t0.xyz
dcl_volume s0
dcl_2d s1
dcl_volume s2
dcl_volume s3
mov r0, c15
mov r0.w, c1.w
mov r1, t0
#if PERSPECTIVE
add r2.xyz, c10, -r1
mul r7.xyz, r2, c11
dp3 r7.w, r7, r7
rsq r7.w, r7.w
mul r2.xyz, r2, r7.w
#else
mov r2.xyz, c10
#endif
if b0
mul r7.xyz, r1, c4
dp3 r7.w, r7, c1
frc r7.w, r7.w
mad r1.xyz, r2, r7.w, r1
endif
rep i0
texld r3, r1, s0
#if LIGHTING || (EMISSIVE && !SPRFIRE)
#if SIMPLETRANSP
mov r4.x, r3.z
#else
mov r7.x, r3.z
mov r7.y, c3.y
texld r7, r7, s1
mov r4.x, r7.w
#endif
#endif
#if EMISSIVE
mov r7.x, r3.x
mov r7.y, c0.y
texld r5, r7, s1
#if !SPRFIRE
mov r6.xyz, r5
#endif
#endif
#if LIGHTING
texld r7, r1, s2
#if EMISSIVE && !SPRFIRE
add r6.xyz, r6, r7
#else
mov r6.xyz, r7
#endif
#endif
#if EMISSIVE && ILLUMMAP
texld r7, r1, s3
mul r7.w, r7.w, c6.w
mad r6.xyz, r7, r7.w, r6
#endif
// Inside the box when the point's fraction is the point itself.
frc r7.xyz, r1
add r7.xyz, r7, -r1
abs r7.xyz, r7
dp3 r7.w, r7, c1
#if LIGHTING || (EMISSIVE && !SPRFIRE)
lrp r8.xyz, r4.x, r0, r6
mul r8.w, r0.w, r4.x
cmp r0, -r7.w, r8, r0
#endif
#if SPRFIRE && EMISSIVE
add r8.xyz, r0, r5
mov r8.w, r0.w
cmp r0, -r7.w, r8, r0
#endif
add r1.xyz, r1, r2
endrep
pow r7.x, r0.x, c16.x
pow r7.y, r0.y, c16.y
pow r7.z, r0.z, c16.z
add r7.w, c1.w, -r0.w
mov oC0, r7
)";
}

// Registers: r0 the grid sample, then the light; r1.x the optical content,
// r1.y the accumulated depth; r2 to r7 scratch.
const char* LightShaderText()
{
    // Accumulated depth is stored in alpha divided by 16, or by 256 with SCATTER, because the
    // target holds 0 to 1: depth 2 is stored as 0.125 and read back times 16. With SCATTER, c11 =
    // 0.5 and depth 2 give 0.75 / (2 - 0.5) = 0.5, against 0.25 for plain 2^-2.
    return R"(// ps_2_x
ps_2_x
// One slice of the light volume from the slice before it, nearer the light.
#define SIMPLETRANSP @0
#define SCATTER @1
def c0, 0, 0, 0, 0
def c1, 1, 1, 1, 1
def c3, 0.5, 0.5, 0.5, 0.5
#if SCATTER
def c4, 0, 0, 0, 256
def c5, 0, 0, 0, 0.00390625
#else
def c4, 0, 0, 0, 16
def c5, 0, 0, 0, 0.0625
#endif
dcl t0.xyz
dcl t1.xyz
dcl_volume s0
dcl_2d s1
dcl_2d s2
texld r0, t0, s0
#if SIMPLETRANSP
mov r1.x, r0.w
#else
mov r2.x, r0.z
mov r2.y, c3.y
texld r2, r2, s1
mov r1.x, r2.w
#endif
add r2.xy, t1, c10
texld r2, r2, s2
mad r1.y, r2.w, c4.w, r1.x
#if SCATTER
add r3.xyz, c1, -c11
mul r4.xyz, r3, r1.y
exp r5.x, r4.x
exp r5.y, r4.y
exp r5.z, r4.z
add r5.xyz, r5, -c11
add r6.xyz, c11, c1
mul r6.xyz, r6, r3
rcp r7.x, r5.x
rcp r7.y, r5.y
rcp r7.z, r5.z
mul r0.xyz, r6, r7
#else
exp r0.x, -r1.y
mov r0.xyz, r0.x
#endif
mul r0.w, r1.y, c5.w
mad r0.xyz, r0, c13, c12
mul r0.xyz, r0, c11
mov oC0, r0
)";
}

void RegisterPreviewShaders(HINSTANCE module)
{
    // The length leaves out the terminating null, so a reader has to go by the resource's size.
    RegisterResource(module, kShaderResourceType, kCameraShaderId, CameraShaderText(), std::strlen(CameraShaderText()));
    RegisterResource(module, kShaderResourceType, kLightShaderId, LightShaderText(), std::strlen(LightShaderText()));
}
