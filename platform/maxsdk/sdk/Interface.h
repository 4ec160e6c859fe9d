#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Color.h"
#include "platform/maxsdk/sdk/Atmospheric.h"
#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Renderer.h"
#include "platform/maxsdk/sdk/TimeChange.h"
#include "platform/maxsdk/sdk/ViewExp.h"
#include "platform/maxsdk/sdk/ViewWindow.h"

// The class directory: the descriptors of every loaded plug-in.
class ClassDirectory {
public:
    void AddClass(ClassDesc* desc);
    // The descriptor of (super class, class), or null.
    ClassDesc* FindClass(SClass_ID superClass, const Class_ID& id) const;
    // The first descriptor whose class name or internal name is name, or null.
    ClassDesc* FindClassByName(const std::wstring& name) const;
    int Count() const { return static_cast<int>(classes_.size()); }

private:
    std::vector<ClassDesc*> classes_;
};

class GenLight;

// The viewports' normal redraw.
constexpr DWORD REDRAW_NORMAL = 8;

// The host's core interface: the scene, its nodes, time and the session's
// settings. One per process.
class Interface {
public:
    Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    ~Interface();

    // Quiet mode: no dialog may open (batch and scripted runs).
    int GetQuietMode() const { return quiet_; }
    void SetQuietMode(int quiet) { quiet_ = quiet; }
    // The main window, owner of the host's dialogs.
    HWND GetMAXHWnd() const;
    // Redraws the viewports for t: counted, and then told to every redraw
    // callback, in the order they came.
    void RedrawViews(TimeValue t, DWORD flags = REDRAW_NORMAL);
    int RedrawCount() const { return redraws_; }
    void RegisterRedrawViewsCallback(RedrawViewsCallback* callback);
    void UnRegisterRedrawViewsCallback(RedrawViewsCallback* callback);
    // The panels plug-ins offer in place of a viewport.
    void RegisterViewWindow(ViewWindow* kind);
    void UnRegisterViewWindow(ViewWindow* kind);
    int ViewWindowKindCount() const { return int(viewWindows_.size()); }
    ViewWindow* GetViewWindowKind(int i) const { return viewWindows_[size_t(i)]; }
    // Opens a panel of that kind in a viewport area of width x height (the
    // extended viewport), closing the one open before; null when the kind
    // may not make one more or makes no window.
    HWND OpenViewWindow(ViewWindow* kind, int width, int height);
    void CloseViewWindow();
    HWND OpenViewWindowHandle() const { return panel_; }
    // The host's keyboard shortcuts; a text editor turns them off while it
    // is active.
    void EnableAccelerators() { accelerators_ = true; }
    void DisableAccelerators() { accelerators_ = false; }
    bool GetAcceleratorsState() const { return accelerators_; }
    // Modeless dialogs that take the keyboard as the host's own do.
    void RegisterDlgWnd(HWND hwnd) { dialogs_.push_back(hwnd); }
    void UnRegisterDlgWnd(HWND hwnd) { std::erase(dialogs_, hwnd); }
    bool IsRegisteredDlgWnd(HWND hwnd) const
    {
        return std::find(dialogs_.begin(), dialogs_.end(), hwnd) != dialogs_.end();
    }

    ClassDirectory& GetClassDirectory() { return classes_; }
    // A new object of a registered class, or null; loading when a scene
    // file makes it.
    void* CreateInstance(SClass_ID superClass, const Class_ID& id, bool loading = false);
    // A new standard light of the type (OMNI_LIGHT), or null.
    GenLight* CreateLightObject(int type);

    INode* GetRootNode() const { return root_.get(); }
    // A node under the root holding object (which it owns from here on).
    INode* CreateObjectNode(Object* object, const std::wstring& name);
    // Deletes node and its children, each announced first
    // (NOTIFY_SCENE_PRE_DELETED_NODE); the root stays.
    void DeleteNode(INode* node);
    INode* GetINodeByName(const std::wstring& name) const;
    INode* GetINodeByHandle(ULONG handle) const;
    // Nodes in the scene, the root not counted.
    int NodeCount() const { return static_cast<int>(nodes_.size()); }
    void ClearSelection();
    // The selected nodes, depth first from the root.
    int GetSelNodeCount() const;
    INode* GetSelNode(int i) const;
    // Deletes every node but the root, and the atmospheric effects.
    void ResetScene();

    // The viewport the user works in.
    ViewExp& GetActiveViewExp() { return activeView_; }

    // The renderer that renders the scene, or null; the host owns it and
    // deletes the one it replaces.
    Renderer* GetCurrentRenderer() const { return renderer_; }
    void AssignCurRenderer(Renderer* renderer);

    // A render with the current renderer, on this thread: Open broadcasts
    // NOTIFY_PRE_RENDER, tells every scene object RenderBegin and opens the
    // renderer; each frame broadcasts NOTIFY_RENDER_PREEVAL (with a pointer
    // to t), renders, and broadcasts NOTIFY_POST_RENDERFRAME; Close closes
    // the renderer, tells RenderEnd and broadcasts NOTIFY_POST_RENDER.
    // Open is false, with nothing broadcast, without a renderer; a renderer
    // that refuses to open is closed again at once.
    bool OpenCurRenderer(INode* camera, RendParams& params);
    int CurRendererRenderFrame(TimeValue t, Bitmap& output, RendProgressCallback* progress);
    void CloseCurRenderer();
    // The colour behind everything a render draws.
    GlimraUtils::Color GetBackGround() const { return background_; }
    void SetBackGround(const GlimraUtils::Color& colour) { background_ = colour; }

    // The scene's atmospheric effects, owned by the scene.
    int NumAtmospheric() const { return static_cast<int>(atmospherics_.size()); }
    Atmospheric* GetAtmospheric(int i) const;
    void AddAtmosphere(Atmospheric* effect);
    // The effects active at t, each updated for t, in scene order: those a
    // renderer hands its ray segments to in that frame.
    std::vector<Atmospheric*> UpdateActiveAtmospherics(TimeValue t);

    // The render output size in pixels; sizes below 1 are refused.
    int GetRendWidth() const { return rendWidth_; }
    int GetRendHeight() const { return rendHeight_; }
    bool SetRendWidth(int width);
    bool SetRendHeight(int height);
    // Fills params for a render of the scene's settings.
    void SetupRendParams(RendParams& params) const
    {
        params.width = rendWidth_;
        params.height = rendHeight_;
    }

    TimeValue GetTime() const { return time_; }
    // A change of time tells the registered callbacks, in the order they
    // came; a callback registered twice is told once.
    void SetTime(TimeValue t);
    void RegisterTimeChangeCallback(TimeChangeCallback* callback);
    void UnRegisterTimeChangeCallback(TimeChangeCallback* callback);
    // Ticks per frame: 160 (30 frames a second) in a new scene.
    static int GetTicksPerFrame();
    // The scene's frame rate, whole ticks per frame: false, and nothing
    // changes, for a rate that does not divide a second's ticks.
    static bool SetFrameRate(int framesPerSecond);
    // The scene's animation range in ticks; frames 0 to 100 in a new scene.
    Interval GetAnimRange() const { return animRange_; }
    void SetAnimRange(const Interval& range) { animRange_ = range; }

    // The user's documents folder: XDG_DOCUMENTS_DIR, else $HOME/Documents;
    // empty when neither is known.
    std::string GetDocumentsFolder() const;
    // The folder of a kind (APP_SCENE_DIR, ...) under the documents folder.
    std::string GetDir(int which) const;

    // The scene file. A save writes the whole scene beside the file and
    // then puts it in its place, so a failed save leaves the file as it
    // was. A load replaces the scene only with a file read whole; a bad
    // file is refused and the open scene stays. Objects are read before
    // the open notifications, the post-load callbacks run after the whole
    // scene is in place. Both answer false with LastFileError() set.
    bool SaveToFile(const std::string& path);
    bool LoadFromFile(const std::string& path);
    const std::string& LastFileError() const { return fileError_; }
    // The path of the scene last saved or opened, or being saved; empty for
    // a new scene.
    const std::string& GetCurFilePath() const { return curFilePath_; }

    // The user's request to stop what runs (a stop signal of the host
    // program): set from a signal handler, asked from any thread.
    bool GetCancel() const { return cancel_.load(std::memory_order_relaxed); }
    void SetCancel(bool cancel) { cancel_.store(cancel, std::memory_order_relaxed); }

private:
    std::atomic<bool> cancel_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
    friend class SceneReader;
    INode* Find(INode* from, bool (*match)(const INode&, const void*), const void* key) const;

    int quiet_ = 0;
    int redraws_ = 0;
    std::vector<RedrawViewsCallback*> redrawCallbacks_;
    std::vector<ViewWindow*> viewWindows_;
    ViewWindow* panelKind_ = nullptr;
    HWND viewArea_ = nullptr;
    HWND panel_ = nullptr;
    bool accelerators_ = true;
    std::vector<HWND> dialogs_;
    ClassDirectory classes_;
    std::unique_ptr<INode> root_;
    std::vector<std::unique_ptr<INode>> nodes_;
    ULONG nextHandle_ = 1;
    TimeValue time_ = 0;
    Interval animRange_{0, 100 * GetTicksPerFrame()};
    std::vector<TimeChangeCallback*> timeCallbacks_;
    std::string fileError_;
    std::string curFilePath_;
    ViewExp activeView_;
    Renderer* renderer_ = nullptr;
    std::vector<Atmospheric*> atmospherics_;
    GlimraUtils::Color background_{0.0f, 0.0f, 0.0f};
    bool rendering_ = false;
    int rendWidth_ = 640;
    int rendHeight_ = 480;
};

Interface* GetCOREInterface();
