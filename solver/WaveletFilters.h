#pragma once

// The filters of wavelet noise (Cook and DeRose, "Wavelet Noise", SIGGRAPH
// 2005), shared by the frame-end energy band and the import's noise tile.

namespace WaveletFilter {

// The analysis (downsampling) filter, taps -16 .. 15, in the published
// order; the published table is not quite symmetric (0.003545 and
// 0.003546), and is kept as written.
constexpr int kAnalysisTaps = 32;
constexpr int kAnalysisCentre = 16;
constexpr float kAnalysis[kAnalysisTaps] = {
    0.000334f,  -0.001528f, 0.000410f,  0.003545f,  -0.000938f, -0.008233f, 0.002172f,  0.019120f,
    -0.005040f, -0.044412f, 0.011655f,  0.103311f,  -0.025936f, -0.243780f, 0.033979f,  0.655340f,
    0.655340f,  0.033979f,  -0.243780f, -0.025936f, 0.103311f,  0.011655f,  -0.044412f, -0.005040f,
    0.019120f,  0.002172f,  -0.008233f, -0.000938f, 0.003546f,  0.000410f,  -0.001528f, 0.000334f,
};

// The synthesis (upsampling) filter, taps -2 .. 1.
constexpr int kSynthesisCentre = 2;
constexpr float kSynthesis[4] = {0.25f, 0.75f, 0.75f, 0.25f};

}  // namespace WaveletFilter
