#pragma once

#include <vector>

#include "foundation/Color.h"

#include "platform/maxsdk/sdk/RenderGlobalContext.h"
#include "platform/maxsdk/sdk/Renderer.h"

class LightDesc;
class ObjLightDesc;

// The host's own renderer: one ray per pixel from the camera, through
// every active atmospheric of the scene in turn, over the scene's
// background colour, lit by the scene's lights whose nodes are not hidden,
// their shadows cast through the atmospherics.
// It draws no geometry of its own; what it shows is what the atmospherics
// give each ray. Rows go to its threads, and each pixel depends on nothing
// but its ray, so the image is the same on any number of threads.
class HostRenderer : public Renderer {
public:
    static constexpr Class_ID kClassID{0x4B480010, 0};
    Class_ID ClassID() override { return kClassID; }
    // Needs a camera node: a node whose object is a camera.
    int Open(INode* scene, INode* viewNode, RendParams& params) override;
    int Render(TimeValue t, Bitmap& output, RendProgressCallback* progress) override;
    void Close() override;

private:
    void SetupFrame(TimeValue t);
    void RenderRows(Bitmap& output, RendProgressCallback* progress);
    GlimraUtils::Color ShadePixel(int x, int y);

    INode* camera_ = nullptr;
    RendParams params_;
    RenderGlobalContext global_;
    // The render-time form of every light of the scene, made at Open and
    // freed at Close; those whose node shows light the frame.
    std::vector<ObjLightDesc*> sceneLights_;
    std::vector<LightDesc*> lights_;
    GlimraUtils::Color background_{0.0f, 0.0f, 0.0f};
};
