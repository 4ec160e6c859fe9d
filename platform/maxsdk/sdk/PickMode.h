#pragma once

class INode;

// The host's pick mode: while a mode waits, the node the user clicks in a
// viewport or chooses by name goes to the mode instead of the selection.
// One mode waits at a time; host thread only.
class PickModeCallback {
public:
    virtual ~PickModeCallback() = default;
    // Whether node may be picked; the host offers the mode no other.
    virtual bool Filter(INode* node) = 0;
    // An accepted node was picked; true ends the mode.
    virtual bool Pick(INode* node) = 0;
    virtual void EnterMode() {}
    // The mode ended: it picked, was cancelled or another took its place.
    virtual void ExitMode() {}
};

// Ends the waiting mode, then enters mode.
void SetPickMode(PickModeCallback* mode);
// Ends the waiting mode without a pick, as Escape does; none: nothing.
void ClearPickMode();
// The mode that waits, or null.
PickModeCallback* GetCurPickMode();
// The user picks node: false, the mode still waiting, when no mode waits
// or its filter refuses the node.
bool PickNode(INode* node);
