#include "platform/maxsdk/sdk/ColorManager.h"

namespace {

// A dark grey panel with light grey text.
class HeadlessTheme final : public IColorManager {
public:
    DWORD GetColor(int id) const override
    {
        switch (id) {
        case 0:
            return 0x00444444;
        case 1:
            return 0x00DCDCDC;
        default:
            return 0;
        }
    }
};

}  // namespace

IColorManager* GetColorManager()
{
    static HeadlessTheme theme;
    return &theme;
}
