// libFuzzer target of the .grd reader: every input becomes a gradient file
// that is loaded; a gradient that loads is then evaluated, fitted and edited.

#include <cstdint>
#include <string>

#include "ui/curves/fuzz/CurveFileInput.h"
#include "ui/curves/GradientControl.h"

namespace {

void UseGradient(GradientControl& g)
{
    GlimraUtils::Color c;
    float lo, hi;
    g.GetRange(0, lo, hi);
    for (float x : {lo, hi, 0.5f * (lo + hi), -1e30f, 1e30f})
        g.GetColor(x, c);
    g.Fit();
    g.Select(g.GetCount() / 2);
    g.AddKeyAt(0.25f);
    g.SetMark(0, MultiPoint::kMarked);
    g.DragMarkedKeys(0.5f);
    g.DeleteSelected();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::MakeInputPath("grd");
    if (!curvefuzz::WriteInput(path, data, size, GradientControl::kFileMagic))
        return 0;
    GradientControl g;
    if (g.LoadFile(path.c_str()))
        UseGradient(g);
    return 0;
}
