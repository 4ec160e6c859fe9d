#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

// The variants of a toggled program: "@N" (N < 16) marks toggle N; the
// number is blanked, and variant j writes bit k of j as the digit at the at
// sign of toggle k, so that variant j has toggle k on exactly when bit k of
// j is set.
class ToggledProgram {
public:
    explicit ToggledProgram(std::string text);

    // Toggles found (numbered or not in sequence).
    int ToggleCount() const { return count_; }
    // Every toggle from 0 to the count less one has its place.
    bool Complete() const;
    std::string Variant(unsigned j) const;

private:
    std::string text_;
    std::array<long, 16> places_;
    int count_ = 0;
};

// Assembles every variant of the module's program resource into shaders,
// 2^t entries. An entry stays null when the build stopped before it: a
// missing toggle stops all of it, an assembly error logs "PS ERROR: \n...\n"
// and stops at that variant. A missing resource leaves the list empty.
std::vector<IDirect3DPixelShader9*> BuildShaderVariants(IDirect3DDevice9* device, HINSTANCE module, int resourceId);
