/*
 * Counts the transparency levels an image needs at a given march step and shows a warning box when
 * the configured maximum is lower; without a usable step it stays silent.
 */
#include "max/simulator/render/TransparencyLevelsHint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "max/framework/Messages.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

constexpr double kMostLevels = 1000.0;

}  // namespace

std::optional<int> TransparencyLevelsWanted(int width, int height, float step)
{
    // Written as a negated test so that a NaN step is refused too.
    if (!(step > 0.0f))
        return std::nullopt;
    const double diagonal = std::sqrt(double(width) * width + double(height) * height);
    // The cap applies before the conversion, so a tiny step cannot overflow int: 640 x 480 at step
    // 0.5 gives 1600, cut to 1000.
    return int(std::min(kMostLevels, diagonal / double(step)));
}

void SuggestTransparencyLevels(const std::string& name, int width, int height, float step, int levels)
{
    const std::optional<int> wanted = TransparencyLevelsWanted(width, height, step);
    if (!wanted || levels >= *wanted)
        return;
    char text[512];
    std::snprintf(text, sizeof(text),
                  "%s: To get better results with geometry mode rendering,\n"
                  "you may need to increase the max transparent levels of Glimra to about %d.",
                  name.c_str(), *wanted);
    ShowMessage(nullptr, text, MB_ICONWARNING);
}
