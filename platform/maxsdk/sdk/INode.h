#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/Animatable.h"

// The super class of scene nodes.
constexpr SClass_ID BASENODE_CLASS_ID = 0x01;

// A scene node: a name, a place in the hierarchy, an object, a transform,
// user properties and display flags. Nodes are owned by the host's scene.
// Objects that follow a node (its mesh tree, an obstacle body) are its
// dependents and hear of its deletion.
class INode : public ReferenceTarget {
public:
    INode(ULONG handle, std::wstring name);
    ~INode() override;
    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(BASENODE_CLASS_ID, 0); }
    // The node's own data where an object file holds it: its name and user
    // properties. (A scene file writes nodes itself.)
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;

    ULONG GetHandle() const { return handle_; }
    const wchar_t* GetName() const { return name_.c_str(); }
    void SetName(const std::wstring& name) { name_ = name; }

    INode* GetParentNode() const { return parent_; }
    int NumberOfChildren() const { return static_cast<int>(children_.size()); }
    INode* GetChildNode(int i) const;
    // Moves child under this node, last among the children.
    void AttachChild(INode* child);
    // Leaves its parent; its children stay with it.
    void Detach();

    Object* GetObjectRef() const { return object_; }
    // The node holds its object from here on; nodes may share one, and the
    // last to let go deletes it.
    void SetObjectRef(Object* object);

    // The transform at t. While the host animates, or once the node has
    // keys, a set keys the transform at t; keyed transforms read linearly
    // between their keys (row by row) and as the nearest key outside them.
    Matrix3 GetNodeTM(TimeValue t) const;
    void SetNodeTM(TimeValue t, const Matrix3& transform);
    // Object space to world at t; nodes here carry no object offset.
    Matrix3 GetObjectTM(TimeValue t) const { return GetNodeTM(t); }
    // The same after space warps, which bend no node's frame here.
    Matrix3 GetObjTMAfterWSM(TimeValue t) const { return GetObjectTM(t); }
    const std::map<TimeValue, Matrix3>& TransformKeys() const { return keys_; }
    // Replaces the keys; the unkeyed transform stays for when there are none.
    void SetTransformKeys(std::map<TimeValue, Matrix3> keys) { keys_ = std::move(keys); }
    const Matrix3& UnkeyedTM() const { return transform_; }
    void SetUnkeyedTM(const Matrix3& transform) { transform_ = transform; }

    // User properties: "key = value" pairs; the getters answer false and
    // leave value alone when the key is absent or its text is no value of
    // the type.
    bool GetUserPropBool(const std::string& key, bool& value) const;
    bool GetUserPropFloat(const std::string& key, float& value) const;
    // A decimal integer within the range of int.
    bool GetUserPropInt(const std::string& key, int& value) const;
    bool GetUserPropString(const std::string& key, std::string& value) const;
    void SetUserPropString(const std::string& key, const std::string& value);
    void SetUserPropInt(const std::string& key, int value) { SetUserPropString(key, std::to_string(value)); }
    // Stored as "true" or "false", which GetUserPropBool reads back.
    void SetUserPropBool(const std::string& key, bool value);
    // Every user property, by key.
    const std::map<std::string, std::string>& UserProperties() const { return userProps_; }

    int GetPrimaryVisibility() const { return primaryVisibility_; }
    void SetPrimaryVisibility(int on) { primaryVisibility_ = on; }
    int CastShadows() const { return castShadows_; }
    void SetCastShadows(int on) { castShadows_ = on; }
    int IsHidden() const { return hidden_; }
    void Hide(int on) { hidden_ = on; }
    // Hidden by its own flag; this host has no layers or categories that
    // hide nodes too.
    int IsNodeHidden(bool = false) const { return hidden_; }
    int Renderable() const { return renderable_; }
    void SetRenderable(int on) { renderable_ = on; }
    int Selected() const { return selected_; }
    void SetSelected(int on) { selected_ = on; }
    // The colour of the node's wireframe, 0x00BBGGRR.
    uint32_t GetWireColor() const { return wireColour_; }
    void SetWireColor(uint32_t colour) { wireColour_ = colour; }

private:
    ULONG handle_;
    std::wstring name_;
    INode* parent_ = nullptr;
    std::vector<INode*> children_;
    Object* object_ = nullptr;
    Matrix3 transform_;
    std::map<TimeValue, Matrix3> keys_;
    std::map<std::string, std::string> userProps_;
    int primaryVisibility_ = 1;
    int castShadows_ = 1;
    int hidden_ = 0;
    int renderable_ = 1;
    int selected_ = 0;
    uint32_t wireColour_ = 0;
};
