#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/INode.h"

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

    ClassDirectory& GetClassDirectory() { return classes_; }
    // A new object of a registered class, or null.
    void* CreateInstance(SClass_ID superClass, const Class_ID& id);

    INode* GetRootNode() const { return root_.get(); }
    // A node under the root holding object (which it owns from here on).
    INode* CreateObjectNode(Object* object, const std::wstring& name);
    // Deletes node and its children; the root stays.
    void DeleteNode(INode* node);
    INode* GetINodeByName(const std::wstring& name) const;
    INode* GetINodeByHandle(ULONG handle) const;
    // Nodes in the scene, the root not counted.
    int NodeCount() const { return static_cast<int>(nodes_.size()); }
    void ClearSelection();
    // Deletes every node but the root.
    void ResetScene();

    TimeValue GetTime() const { return time_; }
    void SetTime(TimeValue t) { time_ = t; }
    static constexpr int GetTicksPerFrame() { return 160; }

    // The user's documents folder: XDG_DOCUMENTS_DIR, else $HOME/Documents;
    // empty when neither is known.
    std::string GetDocumentsFolder() const;

private:
    INode* Find(INode* from, bool (*match)(const INode&, const void*), const void* key) const;

    int quiet_ = 0;
    ClassDirectory classes_;
    std::unique_ptr<INode> root_;
    std::vector<std::unique_ptr<INode>> nodes_;
    ULONG nextHandle_ = 1;
    TimeValue time_ = 0;
};

Interface* GetCOREInterface();
