/*
 * Keeps one reference-counted noise object per renderer: Acquire finds or registers it and adds a
 * reference, and each such call needs a matching Release.
 */
#include "standalone/library/NoiseInterface.h"

#include "platform/glimra/sdk/GlimraRenderer.h"

namespace Kindral {

NoiseInterface* NoiseInterface::Acquire(GlimraUtils::GlimraRenderer* renderer)
{
    if (renderer == nullptr)
        return nullptr;
    auto* noise = static_cast<NoiseInterface*>(renderer->Shared().find(kId));
    if (noise == nullptr) {
        noise = new NoiseInterface;
        renderer->Shared().add(noise);
    }
    ++noise->references;
    return noise;
}

void NoiseInterface::Release(GlimraUtils::GlimraRenderer* renderer, NoiseInterface* noise)
{
    if (noise == nullptr)
        return;
    // The test sees the count before the decrement: 2 leaves one holder, 1 goes on to free.
    if (noise->references-- > 1)
        return;
    if (renderer != nullptr)
        renderer->Shared().remove(noise);
    noise->destroy();
}

}  // namespace Kindral
