/*
 * Holds the host's scene and its services: the registered classes, the node tree, selection,
 * atmospherics, renderer, time and folders. nodes_ owns the nodes below the root, while the tree
 * links them by plain pointers, so a node has to leave the tree before it is destroyed.
 * GetCOREInterface gives out the single shared instance, which also takes ownership of the
 * renderer and the atmospherics handed to it. Time changes are passed on to registered callbacks.
 */
#include "platform/maxsdk/sdk/Interface.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/maxsdk/sdk/Notify.h"
#include "platform/win/gui/Window.h"

void ClassDirectory::AddClass(ClassDesc* desc)
{
    // A null or already listed descriptor is ignored, so registering twice does no harm.
    if (desc && std::find(classes_.begin(), classes_.end(), desc) == classes_.end())
        classes_.push_back(desc);
}

ClassDesc* ClassDirectory::FindClass(SClass_ID superClass, const Class_ID& id) const
{
    // When two descriptors share both ids, the one registered first is found.
    for (ClassDesc* desc : classes_)
        if (desc->SuperClassID() == superClass && desc->ClassID() == id)
            return desc;
    return nullptr;
}

ClassDesc* ClassDirectory::FindClassByName(const std::wstring& name) const
{
    for (ClassDesc* desc : classes_) {
        const wchar_t* internal = desc->InternalName();
        // The internal name may be null, so it is tested before the comparison.
        if (name == desc->ClassName() || (internal && name == internal))
            return desc;
    }
    return nullptr;
}

Interface::Interface() : root_(std::make_unique<INode>(0, L"Scene Root")) {}

Interface::~Interface()
{
    // The scene goes first, while the root and the renderer still exist; assigning null then
    // deletes the renderer.
    ResetScene();
    AssignCurRenderer(nullptr);
}

HWND Interface::GetMAXHWnd() const
{
    // A real headless window, so that plug-in windows can be owned by it and
    // disable it; made on first use, on the thread that asks (the host's
    // user-interface thread).
    static HWND mainWindow = [] {
        WNDCLASSW wc{};
        wc.lpszClassName = L"HeadlessHostMainWindow";
        RegisterClassW(&wc);
        return CreateWindowExW(0, L"HeadlessHostMainWindow", L"Headless host", WS_VISIBLE, 0, 0, 1600, 900, nullptr,
                               nullptr, nullptr, nullptr);
    }();
    return mainWindow;
}

void* Interface::CreateInstance(SClass_ID superClass, const Class_ID& id, bool loading)
{
    ClassDesc* desc = classes_.FindClass(superClass, id);
    return desc ? desc->Create(loading ? 1 : 0) : nullptr;
}

INode* Interface::CreateObjectNode(Object* object, const std::wstring& name)
{
    // The handle is taken from a rising counter, so a deleted node's handle is not given to the
    // next one.
    nodes_.push_back(std::make_unique<INode>(nextHandle_++, name));
    INode* node = nodes_.back().get();
    node->SetObjectRef(object);
    root_->AttachChild(node);
    return node;
}

void Interface::DeleteNode(INode* node)
{
    if (!node || node == root_.get())
        return;
    // Children go before their parent, last one first. Each call detaches the child it deletes, so
    // the count falls and the loop ends.
    while (node->NumberOfChildren() > 0)
        DeleteNode(node->GetChildNode(node->NumberOfChildren() - 1));
    // Listeners are told while the node is still alive and attached to its parent.
    BroadcastNotification(NOTIFY_SCENE_PRE_DELETED_NODE, node);
    node->Detach();
    // Erasing the owning pointer destroys the node, so the caller's pointer is invalid afterwards.
    std::erase_if(nodes_, [node](const auto& owned) { return owned.get() == node; });
}

void Interface::ClearSelection()
{
    for (const auto& node : nodes_)
        node->SetSelected(0);
}

namespace {

constexpr int kDefaultTicksPerFrame = 160;
// Read by the simulation threads as well as the host's.
std::atomic<int> ticksPerFrame{kDefaultTicksPerFrame};

}  // namespace

int Interface::GetTicksPerFrame()
{
    // Relaxed order is enough because the number stands alone and no other data is published with
    // it.
    return ticksPerFrame.load(std::memory_order_relaxed);
}

bool Interface::SetFrameRate(int framesPerSecond)
{
    // A frame must last a whole number of ticks. With 4800 ticks a second, 30 frames give 160
    // ticks each, while 7 frames leave a remainder and are refused, keeping the old rate.
    if (framesPerSecond <= 0 || framesPerSecond > TIME_TICKSPERSEC || TIME_TICKSPERSEC % framesPerSecond != 0)
        return false;
    ticksPerFrame.store(TIME_TICKSPERSEC / framesPerSecond, std::memory_order_relaxed);
    return true;
}

void Interface::ResetScene()
{
    ticksPerFrame.store(kDefaultTicksPerFrame, std::memory_order_relaxed);
    // Going through DeleteNode makes each node in the tree announce its deletion, which clearing
    // nodes_ alone would not do.
    while (root_->NumberOfChildren() > 0)
        DeleteNode(root_->GetChildNode(root_->NumberOfChildren() - 1));
    nodes_.clear();
    curFilePath_.clear();
    // The rate has been put back above, so the range is always 0 to 100 * 160 = 16000 ticks.
    animRange_ = Interval(0, 100 * GetTicksPerFrame());
    // The scene owns its effects. AddAtmosphere keeps duplicates out, since a repeated entry would
    // be deleted twice here.
    for (Atmospheric* effect : atmospherics_)
        effect->DeleteThis();
    atmospherics_.clear();
}

namespace {

void CollectSelected(INode* node, std::vector<INode*>& selected)
{
    // A parent comes before its children, and this order fixes the index that GetSelNode uses.
    if (node->Selected())
        selected.push_back(node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        CollectSelected(node->GetChildNode(i), selected);
}

}  // namespace

int Interface::GetSelNodeCount() const
{
    std::vector<INode*> selected;
    CollectSelected(root_.get(), selected);
    return static_cast<int>(selected.size());
}

INode* Interface::GetSelNode(int i) const
{
    // The list is gathered anew on each call, so an index holds only until the selection or the
    // tree changes.
    std::vector<INode*> selected;
    CollectSelected(root_.get(), selected);
    return i >= 0 && i < static_cast<int>(selected.size()) ? selected[i] : nullptr;
}

void Interface::AssignCurRenderer(Renderer* renderer)
{
    // Assigning the current renderer again must not delete it, hence the comparison.
    if (renderer_ && renderer_ != renderer)
        renderer_->DeleteThis();
    renderer_ = renderer;
}

Atmospheric* Interface::GetAtmospheric(int i) const
{
    return i >= 0 && i < NumAtmospheric() ? atmospherics_[i] : nullptr;
}

std::vector<Atmospheric*> Interface::UpdateActiveAtmospherics(TimeValue t)
{
    std::vector<Atmospheric*> active;
    for (Atmospheric* effect : atmospherics_) {
        if (!effect || !effect->Active(t))
            continue;
        Interval valid;
        // Each active effect is brought up to date for t before it is returned; inactive ones are
        // left as they are.
        effect->Update(t, valid);
        active.push_back(effect);
    }
    return active;
}

void Interface::AddAtmosphere(Atmospheric* effect)
{
    if (effect && std::find(atmospherics_.begin(), atmospherics_.end(), effect) == atmospherics_.end())
        atmospherics_.push_back(effect);
}

bool Interface::SetRendWidth(int width)
{
    // A size below 1 is refused and the earlier one stays.
    if (width < 1)
        return false;
    rendWidth_ = width;
    return true;
}

bool Interface::SetRendHeight(int height)
{
    if (height < 1)
        return false;
    rendHeight_ = height;
    return true;
}

INode* Interface::Find(INode* from, bool (*match)(const INode&, const void*), const void* key) const
{
    // Depth first, the node before its children, so the first match in tree order wins. key is
    // untyped and must point to the type that match casts it to.
    if (match(*from, key))
        return from;
    for (int i = 0; i < from->NumberOfChildren(); ++i)
        if (INode* found = Find(from->GetChildNode(i), match, key))
            return found;
    return nullptr;
}

INode* Interface::GetINodeByName(const std::wstring& name) const
{
    // The search starts below the root, so the root's own name is never matched. GetINodeByHandle
    // does include the root, under handle 0.
    for (int i = 0; i < root_->NumberOfChildren(); ++i) {
        auto byName = [](const INode& n, const void* key) { return n.GetName() == *static_cast<const std::wstring*>(key); };
        if (INode* found = Find(root_->GetChildNode(i), byName, &name))
            return found;
    }
    return nullptr;
}

INode* Interface::GetINodeByHandle(ULONG handle) const
{
    auto byHandle = [](const INode& n, const void* key) { return n.GetHandle() == *static_cast<const ULONG*>(key); };
    return Find(root_.get(), byHandle, &handle);
}

std::string Interface::GetDocumentsFolder() const
{
    // A variable that is set but empty counts as unset, and the next choice is tried.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/Documents";
    return {};
}

std::string Interface::GetDir(int which) const
{
    std::string documents = GetDocumentsFolder();
    // Without a documents folder the result is empty, rather than a path such as "/scenes" at the
    // top of the file system.
    if (documents.empty())
        return {};
    switch (which) {
    case APP_SCENE_DIR:
        return documents + "/scenes";
    case APP_EXPORT_DIR:
        return documents + "/export";
    case APP_PLUGCFG_DIR:
        return documents + "/plugcfg";
    case APP_UI_DIR:
        return documents + "/ui";
    default:
        return {};
    }
}

Interface* GetCOREInterface()
{
    static Interface core;
    return &core;
}

void Interface::SetTime(TimeValue t)
{
    // Setting the same time again tells nobody.
    if (t == time_)
        return;
    // Stored before the callbacks run, so they already find the new time here.
    time_ = t;
    // A callback may unregister itself while it is told.
    const std::vector<TimeChangeCallback*> callbacks = timeCallbacks_;
    // The loop walks a copy but checks the live list before each call, so a callback removed by an
    // earlier one is skipped. One added meanwhile is first told at the next change.
    for (TimeChangeCallback* callback : callbacks)
        if (std::find(timeCallbacks_.begin(), timeCallbacks_.end(), callback) != timeCallbacks_.end())
            callback->TimeChanged(t);
}

void Interface::RegisterTimeChangeCallback(TimeChangeCallback* callback)
{
    if (callback && std::find(timeCallbacks_.begin(), timeCallbacks_.end(), callback) == timeCallbacks_.end())
        timeCallbacks_.push_back(callback);
}

void Interface::UnRegisterTimeChangeCallback(TimeChangeCallback* callback)
{
    std::erase(timeCallbacks_, callback);
}
