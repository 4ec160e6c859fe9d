/*
 * Implements the scene node: its place in the tree, its shared object, its user properties and its
 * transform over time. Properties are kept as text, and the typed getters parse them on each call,
 * leaving the output alone when they return false. Changes of object or transform are announced to
 * the node's dependents.
 */
#include "platform/maxsdk/sdk/INode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <strings.h>

#include "platform/maxsdk/sdk/ParamBlock2.h"

namespace {

// Nodes may share one object (instances); the last node to let go of it
// deletes it.
// Never destroyed: the host's scene may let go of its nodes at exit, after
// the function statics are gone.
std::map<Object*, int>& Holders()
{
    static auto* holders = new std::map<Object*, int>;
    return *holders;
}

void Hold(Object* object)
{
    if (object)
        ++Holders()[object];
}

void Release(Object* object)
{
    if (!object)
        return;
    auto found = Holders().find(object);
    if (found != Holders().end() && --found->second > 0)
        return;
    // An object without an entry in the table is treated as having no other holder and is deleted
    // too.
    if (found != Holders().end())
        Holders().erase(found);
    object->DeleteThis();
}

}  // namespace

INode::INode(ULONG handle, std::wstring name) : handle_(handle), name_(std::move(name)) {}

INode::~INode()
{
    // Dependents and parameter blocks are told while the node still has its object; only then is
    // the object let go.
    NotifyTargetDeleted();
    IParamBlock2::ForgetNode(this);
    Release(object_);
}

INode* INode::GetChildNode(int i) const
{
    return i >= 0 && i < NumberOfChildren() ? children_[i] : nullptr;
}

void INode::AttachChild(INode* child)
{
    // Leaving the old parent first keeps the node in one list of children at a time. The child
    // must not be null.
    child->Detach();
    child->parent_ = this;
    children_.push_back(child);
}

void INode::Detach()
{
    if (!parent_)
        return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
}

void INode::SetObjectRef(Object* object)
{
    if (object_ == object)
        return;
    // The new object is counted before the old one is released, so whatever that deletion sets off
    // already finds the new one held.
    Hold(object);
    Release(object_);
    object_ = object;
    // The node refers to its object as any reference maker does.
    if (object)
        object->RefAdded(this);
    NotifyDependents(Interval(), REFMSG_CHANGE);
}

bool INode::GetUserPropString(const std::string& key, std::string& value) const
{
    auto found = userProps_.find(key);
    if (found == userProps_.end())
        return false;
    value = found->second;
    return true;
}

void INode::SetUserPropString(const std::string& key, const std::string& value) { userProps_[key] = value; }

void INode::SetUserPropBool(const std::string& key, bool value) { userProps_[key] = value ? "true" : "false"; }

namespace {

constexpr USHORT kNameChunk = 0x0100, kUserPropChunk = 0x0110;

}  // namespace

IOResult INode::Save(ISave* save)
{
    save->BeginChunk(kNameChunk);
    save->WriteWString(name_.c_str());
    save->EndChunk();
    for (const auto& [key, value] : userProps_) {
        // Each property has a chunk of its own with the key before the value; Load relies on that
        // order.
        save->BeginChunk(kUserPropChunk);
        save->WriteCString(key.c_str());
        save->WriteCString(value.c_str());
        save->EndChunk();
    }
    return IO_OK;
}

IOResult INode::Load(ILoad* load)
{
    while (load->OpenChunk() == IO_OK) {
        wchar_t* name = nullptr;
        char *key = nullptr, *value = nullptr;
        // The id is tested before anything is read, so a chunk of another kind is left unread and
        // closed. Loaded properties are merged into those already there, replacing equal keys.
        if (load->CurChunkID() == kNameChunk && load->ReadWStringChunk(&name) == IO_OK)
            name_ = name;
        else if (load->CurChunkID() == kUserPropChunk && load->ReadCStringChunk(&key) == IO_OK &&
                 load->ReadCStringChunk(&value) == IO_OK)
            userProps_[key] = value;
        load->CloseChunk();
    }
    return IO_OK;
}

bool INode::GetUserPropBool(const std::string& key, bool& value) const
{
    std::string text;
    if (!GetUserPropString(key, text))
        return false;
    // The words match in any letter case. Other text, such as "yes", is neither true nor false and
    // makes the getter fail.
    if (strcasecmp(text.c_str(), "true") == 0 || text == "1") {
        value = true;
        return true;
    }
    if (strcasecmp(text.c_str(), "false") == 0 || text == "0") {
        value = false;
        return true;
    }
    return false;
}

bool INode::GetUserPropInt(const std::string& key, int& value) const
{
    std::string text;
    if (!GetUserPropString(key, text) || text.empty())
        return false;
    // strtol sets errno only on failure, so an older value has to be cleared first.
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number that fits an int: "12abc" stops at the a, and "3000000000"
    // is beyond INT_MAX, so both are refused.
    if (*end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool INode::GetUserPropFloat(const std::string& key, float& value) const
{
    std::string text;
    if (!GetUserPropString(key, text) || text.empty())
        return false;
    char* end = nullptr;
    float parsed = std::strtof(text.c_str(), &end);
    if (*end != '\0')
        return false;
    value = parsed;
    return true;
}

Matrix3 INode::GetNodeTM(TimeValue t) const
{
    if (keys_.empty())
        return transform_;
    auto after = keys_.lower_bound(t);
    // Past the last key the last transform holds, and before the first key the first one does.
    if (after == keys_.end())
        return std::prev(after)->second;
    if (after->first == t || after == keys_.begin())
        return after->second;
    auto before = std::prev(after);
    // The share of the way between the two keys: with keys at 0 and 100, time 25 gives 0.25. Each
    // matrix row is then blended linearly.
    float u = float(t - before->first) / float(after->first - before->first);
    Matrix3 between;
    for (int row = 0; row < 4; ++row) {
        const Point3& a = before->second.GetRow(row);
        between.SetRow(row, a + (after->second.GetRow(row) - a) * u);
    }
    return between;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& transform)
{
    // Once there is a key, later calls set keys even with animation off, because GetNodeTM no
    // longer looks at transform_ then.
    if (GetAnimateMode() || !keys_.empty())
        keys_[t] = transform;
    else
        transform_ = transform;
    NotifyDependents(Interval(), REFMSG_CHANGE);
}
