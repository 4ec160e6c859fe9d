#pragma once

#include <memory>

#include "foundation/Color.h"
#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "foundation/cache/KindralEnum.h"
#include "foundation/cache/VisualData.h"
#include "shading/MappingTable.h"

class CDiagramControl;
class GradientControl;
class VolumeShader;
// The host's texture map and scene node; the render side only passes them on.
class Texmap;
class INode;

// What a mapped quantity ("earg", "darg", "targ", "sarg") is taken from.
// 1, 2, 3 and 10 are also the grid-channel ids fetched from the frame.
enum MappingArg : int {
    kMapDisabled = 0,  // "Disabled"; for "targ" "Simple smoke", for "sarg" "Texture"
    kMapTemperature = 1,
    kMapSmoke = 2,
    kMapSpeed = 3,
    kMapTexture = 4,
    kMapRGBOrSimpleColor = 5,  // "earg": "RGB"; "darg": "Simple color"
    kMapDiffuseRGB = 6,        // "darg": "RGB"
    kMapFuel = 10
};

// The render side's view of a simulator's parameters: name-keyed accessors
// that the owner implements, and the three lookup tables of kMappingTableSize entries
// that turn the user's curves and gradients into one table read per sample.
// The volume shader borrows the tables; they live as long as the record.
// Everything here runs on the host's main thread; render threads only read
// the tables, between two set-ups.
class KindralParams : public KindralEnum {
public:
    static constexpr int kTableSize = kMappingTableSize;

    // The domain of a table: entry i maps the value min + width * (i / kTableSize).
    struct Range {
        float min;
        float width;
    };

    KindralParams();
    KindralParams(const KindralParams&) = delete;
    KindralParams& operator=(const KindralParams&) = delete;
    virtual ~KindralParams();

    // --- The owner's accessors. time: host ticks; index: the entry of a
    // table parameter. A name no parameter has reads as 0, (0, 0, 0), null
    // or a count of 0.
    virtual int GetParamInt(const wchar_t* name, double time, int index) = 0;
    virtual float GetParamFloat(const wchar_t* name, double time, int index) = 0;
    // A colour comes back as (r, g, b) in (x, y, z).
    virtual void GetParamPoint3(GlimraUtils::Vector& out, const wchar_t* name, double time, int index) = 0;
    virtual Texmap* GetParamMap(const wchar_t* name, double time, int index) = 0;
    virtual INode* GetParamNode(const wchar_t* name, double time, int index) = 0;
    virtual int GetParamCount(const wchar_t* name) = 0;
    // The divisor of the emission multiplier at a time.
    virtual float GetCoreTimeValue(double time) = 0;
    // The mean cell size of the loaded frame; 1 without one (see GridScaleOf).
    virtual float GetGridScale() = 0;

    // --- The mappings. With range null the range becomes the domain of the
    // loaded curve or gradient; otherwise a copy of *range (which may be the
    // record's own field). A width too small to divide by is widened first.
    // With rangeOnly non-zero nothing more; otherwise the table is rebuilt
    // over the range.
    //
    // Emission: the gradient sets the hue, the power curve times "emult" /
    // GetCoreTimeValue (times 0.01 with "no_alpha_e") the brightness.
    void GetEmissionMapping(double time, const Range* range, int rangeOnly);
    void GetDiffuseMapping(double time, const Range* range, int rangeOnly);
    // The logarithm of the transparency per mean cell size. With "targ" 0
    // (simple smoke) the range becomes {0, 1} and the table is left alone.
    void GetTransparencyMapping(double time, const Range* range, int rangeOnly);

    // Loads the curve or gradient parameters selected by the argument
    // parameter argName into a control; arguments without a curve (0, 4, 5,
    // 6) leave the control as it is.
    void LoadCurve(CDiagramControl& curve, const wchar_t* base, const wchar_t* argName, double time);
    void LoadGradient(GradientControl& gradient, const wchar_t* base, const wchar_t* argName, double time);

    // --- The per-frame set-up (SetupVolumeShader.cpp). Copies the render
    // settings into shader, composes its world-to-cells transform from the
    // frame's grid transform and nodeTm (object to world, inverted in place:
    // pass a scratch copy), points its channel slots at frame and its tables
    // at this record, and allocates its cell buffers. A null frame, or a node
    // or frame transform that cannot be inverted, leaves the shader freed
    // and empty. skipDisplacement non-zero leaves the displacement out;
    // displacementArg is handed to the displacement pass.
    void SetupVolumeShader(VolumeShader& shader, IFluidCore::VisualData* frame, GlimraUtils::Transform& nodeTm,
                           double time, int skipDisplacement, int displacementArg);
    // The bytes per cell of the frame's grid that the set-up takes beyond
    // the frame's own channels, with the same settings: the cell flags, the
    // light cache when it is on, and the displacement maps unless skipped.
    int64_t VolumeBytesPerCell(double time, int skipDisplacement);

    // One preview quantity per cell, or per block of factor^3 cells when
    // factor >= 2 (the block's first cell): which 0 emission, 1 diffuse, 2
    // transparency as values normalised over the record's range (widened to
    // the data and the table rebuilt when updateRanges), 3 the raw surface
    // channel for all cells (smoothed while Shift is held). A disabled or
    // absent quantity gives zeros, except the surface, which leaves out alone.
    void FillPreviewChannel(int which, float* out, IFluidCore::VisualData* frame, bool updateRanges, double time,
                            int factor);

    std::unique_ptr<float[]> opacityTable;                // <= 0 everywhere
    std::unique_ptr<GlimraUtils::Color[]> emissionTable;
    std::unique_ptr<GlimraUtils::Color[]> diffuseTable;
    Range emissionRange{0.0f, 1.0f};
    Range diffuseRange{0.0f, 1.0f};
    Range transparencyRange{0.0f, 1.0f};
    Range surfaceRange{0.0f, 1.0f};

    // The value of table entry i over a range.
    static float TableValue(const Range& range, int i)
    {
        return range.min + range.width * (float(i) / float(kTableSize));
    }
    // The range with a width too small to divide by widened to a small
    // positive one, relative to the size of min.
    static Range Widened(const Range& range);
};

// 3 over the summed lengths of the grid transform's axes: the mean cell size
// of the frame in simulator units; 1 without a frame.
float GridScaleOf(const IFluidCore::VisualData* frame);

// The preview's smoothing of the surface channel: each cell half its own
// value, half the mean of its six face neighbours (a neighbour beyond the
// border counts as the cell itself). out holds the cells of size.
void SmoothPreviewSurface(const float* channel, const IntPoint& size, float* out);
