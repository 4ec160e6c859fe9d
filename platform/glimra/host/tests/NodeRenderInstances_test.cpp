// The renderer inside the host asks the scene's objects for their render
// instances and sends them the render's events at the frame's time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/glimra/host/HostRenderer.h"
#include "platform/glimra/sdk/GlimraRenderInstance.h"
#include "platform/glimra/sdk/GlimraRenderObject.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

using GlimraUtils::GlimraCore;

class Lens final : public CameraObject {
public:
    float GetFOV(TimeValue) override { return 1.0f; }
    BOOL IsOrtho() override { return 0; }
    float GetClipDist(TimeValue, int) override { return -1; }
};

// Shared by all recording instances, so that it keeps the order of events across them; SetUp
// empties it because it outlives each test.
std::vector<std::string> events;

// An instance that writes down each event it hears, with the time it gets.
struct RecordingInstance final : GlimraUtils::GlimraRenderInstance {
    void renderBegin(int32_t t, GlimraCore* core) override
    {
        // The base version still runs, so the instance keeps its normal state and the override
        // only adds the note.
        GlimraRenderInstance::renderBegin(t, core);
        Note("render begin " + std::to_string(t));
    }
    void frameBegin(int32_t t, GlimraCore* core) override
    {
        GlimraRenderInstance::frameBegin(t, core);
        Note("frame begin " + std::to_string(t));
    }
    void registerGeometry(GlimraCore*) override { Note("geometry"); }
    void frameEnd(GlimraCore*) override { Note("frame end"); }
    void renderEnd(GlimraCore* core) override
    {
        // The base version has to run here too: the first test expects renderCore to be null after
        // the render has ended.
        GlimraRenderInstance::renderEnd(core);
        Note("render end");
    }
    // The id in front tells instances apart in the shared log: the instance with id 0 writes "0
    // geometry".
    void Note(const std::string& what) { events.push_back(std::to_string(renderID) + " " + what); }
};

// An object that answers the render-object interface only while it is
// geometric, and hands out its one instance.
class VolumeObject final : public Object, public GlimraUtils::GlimraRenderObject {
public:
    void* GetInterface(ULONG id) override
    {
        // The cast to GlimraRenderObject comes before the conversion to void*, because the class
        // has two bases and the caller casts the void* straight back to that type. Returning plain
        // this could give it the address of the wrong base.
        return id == GlimraUtils::kGlimraRenderObjectInterface && geometric
                   ? static_cast<GlimraUtils::GlimraRenderObject*>(this)
                   : Object::GetInterface(id);
    }
    GlimraUtils::GlimraRenderInstance* newRenderInstance(INode* node, GlimraCore* core, int renderID) override
    {
        ++asked;
        // The instance is set up even when it is then refused, so a test can still read the id
        // that this object was given.
        instance.init(this, node, core, renderID);
        return handsOut ? &instance : nullptr;
    }
    bool geometric = true;
    bool handsOut = true;
    int asked = 0;
    // Held by value, so the instance lives exactly as long as its object and the renderer must not
    // delete it.
    RecordingInstance instance;
};

// Each test starts with an empty log and a scene that holds only a camera; the image is tiny
// because the events matter here, not the pixels.
class NodeRenderInstancesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.ResetScene();
        events.clear();
        camera = core.CreateObjectNode(new Lens, L"Camera");
        settings.width = settings.height = 8;
        settings.threads = 2;
    }
    void TearDown() override { core.ResetScene(); }

    // Returns the object so that a test can change its flags before the render opens, and hands
    // out its node through made when the caller asks for it.
    VolumeObject* AddVolume(const wchar_t* name, INode** made = nullptr)
    {
        auto* object = new VolumeObject;
        INode* node = core.CreateObjectNode(object, name);
        if (made)
            *made = node;
        return object;
    }

    Interface& core = *GetCOREInterface();
    INode* camera = nullptr;
    GlimraUtils::RenderSettings settings;
};

TEST_F(NodeRenderInstancesTest, EachInstanceHearsTheRendersEventsAtTheFramesTime)
{
    INode* node = nullptr;
    VolumeObject* volume = AddVolume(L"Volume", &node);
    GlimraUtils::HostRenderer renderer;
    ASSERT_TRUE(renderer.OpenRender(core.GetRootNode(), camera, settings));
    EXPECT_EQ(volume->asked, 1) << "asked once, when the render opens";
    EXPECT_EQ(volume->instance.node, node);
    EXPECT_EQ(volume->instance.renderObject, static_cast<GlimraUtils::GlimraRenderObject*>(volume));
    // Neither time is 0, the value an instance would get if the frame's time were never set.
    for (TimeValue t : {160, 320}) {
        GlimraUtils::Image image;
        EXPECT_TRUE(renderer.RenderFrame(t, image, nullptr));
    }
    renderer.CloseRender();
    EXPECT_EQ(volume->asked, 1);
    // The id is read back from the instance, so the expected lines do not depend on how the nodes
    // are numbered.
    const int id = volume->instance.renderID;
    const std::string p = std::to_string(id) + " ";
    // Every frame sends the full run of five events, render begin and end included, so two frames
    // give ten lines although the object was asked only once.
    const std::vector<std::string> expected = {
        p + "render begin 160", p + "frame begin 160", p + "geometry", p + "frame end", p + "render end",
        p + "render begin 320", p + "frame begin 320", p + "geometry", p + "frame end", p + "render end"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(volume->instance.renderCore, nullptr);
}

// Five volumes each differ in one condition, and only the first meets them all.
TEST_F(NodeRenderInstancesTest, OnlyVisibleRenderableNodesWithAnInstanceTakePart)
{
    INode* hidden = nullptr;
    INode* unrenderable = nullptr;
    VolumeObject* shown = AddVolume(L"Shown");
    VolumeObject* atmospheric = AddVolume(L"Atmospheric");
    // The flags are set before OpenRender because that is when the objects are asked; a later
    // change would have no effect on this render.
    atmospheric->geometric = false;
    VolumeObject* refusing = AddVolume(L"Refusing");
    refusing->handsOut = false;
    VolumeObject* notShown = AddVolume(L"Hidden", &hidden);
    hidden->Hide(1);
    VolumeObject* notRendered = AddVolume(L"Unrenderable", &unrenderable);
    unrenderable->SetRenderable(0);
    GlimraUtils::HostRenderer renderer;
    ASSERT_TRUE(renderer.OpenRender(core.GetRootNode(), camera, settings));
    GlimraUtils::Image image;
    EXPECT_TRUE(renderer.RenderFrame(0, image, nullptr));
    renderer.CloseRender();
    EXPECT_EQ(shown->asked, 1);
    EXPECT_EQ(atmospheric->asked, 0) << "its interface answered null";
    // Being asked and taking part are separate: this object is asked once but returns null, so it
    // must not appear in the log.
    EXPECT_EQ(refusing->asked, 1);
    EXPECT_EQ(notShown->asked, 0);
    EXPECT_EQ(notRendered->asked, 0);
    EXPECT_NE(shown->instance.renderID, refusing->instance.renderID) << "each node asked has its own id";
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The space after the id keeps 1 from matching 10.
    for (const std::string& line : events)
        EXPECT_EQ(line.rfind(std::to_string(shown->instance.renderID) + " ", 0), 0u) << line;
    // One instance and one frame give five events. Without this count the loop above would also
    // pass on an empty log.
    EXPECT_EQ(events.size(), 5u);
}

}  // namespace
