#pragma once

#include <string>

#include "platform/d3d9/ShaderProgram.h"

// Assembles ps_2_x pixel-shader text (after the preprocessor) into the
// program the software device runs: arithmetic, texld, def/defi/defb, dcl,
// rep/endrep, if/if_comp/else/endif, break/break_comp, the _sat and _pp
// modifiers, write masks, swizzles and negation.
namespace d3d9sw {

// false with error "(LINE): error: WHAT" when the text is no program of the
// subset.
bool AssembleShader(const std::string& text, ShaderProgram& program, std::string& error);

}  // namespace d3d9sw
