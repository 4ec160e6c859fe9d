// libFuzzer target of the .dgm reader: every input becomes a diagram file
// that is loaded, into a constrained and a free diagram; a diagram that loads
// is then evaluated, fitted and edited.

#include <cstdint>
#include <string>

#include "ui/curves/fuzz/CurveFileInput.h"
#include "ui/curves/DiagramControl.h"

namespace {

void UseDiagram(CDiagramControl& d)
{
    float lo, hi;
    d.GetRange(0, lo, hi);
    for (float x : {lo, hi, 0.5f * (lo + hi), -1e30f, 1e30f})
        d.Evaluate(x);
    for (float t = -1.0f; t < 4.0f; t += 0.5f)
        d.Curve().EvalAtParam(t);
    d.Fit();
    d.AddAt(0.5f, 0.5f);
    d.Select(1);
    d.ToggleSmooth();
    d.MoveSelectedTo(lo, hi);
    d.SetMark(1, MultiPoint::kMarked);
    d.DeleteSelected();
    d.ToggleLogAxis(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::MakeInputPath("dgm");
    if (!curvefuzz::WriteInput(path, data, size, CDiagramControl::kFileMagic))
        return 0;
    for (uint32_t flags : {0u, uint32_t(CDiagramControl::kFreePoints)}) {
        CDiagramControl d;
        d.SetFlags(flags);
        if (d.LoadFile(path.c_str()))
            UseDiagram(d);
    }
    return 0;
}
