#include "max/framework/ProgressWindow.h"

#include <memory>

#include "max/framework/Messages.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

// User-interface thread only, as the window itself. Never destroyed at
// exit: the window framework its destructor reports to may be gone by then.
std::unique_ptr<KindralProgressWnd>& Shared()
{
    static auto* window = new std::unique_ptr<KindralProgressWnd>;
    return *window;
}

}  // namespace

KindralProgressWnd* GetProgressWnd()
{
    std::unique_ptr<KindralProgressWnd>& window = Shared();
    if (IsQuietMode()) {
        window.reset();
        return nullptr;
    }
    if (!window)
        window = std::make_unique<KindralProgressWnd>(GetCOREInterface()->GetMAXHWnd());
    return window.get();
}

KindralProgressWnd* ExistingProgressWnd() { return IsQuietMode() ? nullptr : Shared().get(); }

void DeleteProgressWnd() { Shared().reset(); }
