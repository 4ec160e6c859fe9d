#pragma once

#include "platform/maxsdk/sdk/Animatable.h"

class Bitmap;
class INode;

// What a render is set up with: the output size in pixels, and the render
// threads (0: one per processor).
class RendParams {
public:
    virtual ~RendParams() = default;
    int width = 0;
    int height = 0;
    int threads = 0;
};

// How a renderer tells its progress and learns of a cancel.
constexpr int RENDPROG_CONTINUE = 1, RENDPROG_ABORT = 0;
class RendProgressCallback {
public:
    virtual ~RendProgressCallback() = default;
    // done of total rows; RENDPROG_ABORT asks the renderer to stop.
    virtual int Progress(int done, int total) = 0;
};

// What Renderer::Render answers: a frame that did not finish is no image.
constexpr int RENDER_FAILED = 0, RENDER_DONE = 1, RENDER_CANCELLED = 2;

// A renderer the host can make current; the host owns the current one.
// A render is Open, one Render per frame, then Close, all on the host's
// main thread; the renderer may shade on threads of its own in between.
class Renderer : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    // Prepares a render of scene through the camera node viewNode; 0 when
    // it cannot.
    virtual int Open(INode* /*scene*/, INode* /*viewNode*/, RendParams& /*params*/) { return 0; }
    // Renders frame t into output, whose size is the one Open was given:
    // first each active atmospheric's Update, then the pixels. RENDER_DONE,
    // RENDER_FAILED, or RENDER_CANCELLED when the host's callback or a
    // plug-in asked the renderer to stop.
    virtual int Render(TimeValue /*t*/, Bitmap& /*output*/, RendProgressCallback* /*progress*/)
    {
        return RENDER_FAILED;
    }
    // Ends the render Open began.
    virtual void Close() {}
};
