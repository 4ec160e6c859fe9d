#pragma once

// Host notifications: plug-ins register a procedure per code, the host
// broadcasts. The codes are the host's published numbers.
constexpr int NOTIFY_UNITS_CHANGE = 0x01, NOTIFY_SYSTEM_PRE_RESET = 0x05, NOTIFY_FILE_PRE_OPEN = 0x09,
              NOTIFY_FILE_PRE_SAVE = 0x0D, NOTIFY_PRE_RENDER = 0x14, NOTIFY_POST_RENDER = 0x15,
              NOTIFY_PRE_RENDERFRAME = 0x16, NOTIFY_POST_RENDERFRAME = 0x17, NOTIFY_NODE_RENAMED = 0x1E,
              NOTIFY_RENDER_PREEVAL = 0x39, NOTIFY_NODE_CREATED = 0x3A, NOTIFY_SYSTEM_PRE_NEW = 0x49,
              NOTIFY_SCENE_ADDED_NODE = 0x6B;
constexpr int NOTIFY_SYSTEM_POST_RESET = 0x06, NOTIFY_FILE_POST_OPEN = 0x0A, NOTIFY_FILE_POST_SAVE = 0x0E;
// Sent with the node as call parameter before the scene deletes it.
constexpr int NOTIFY_SCENE_PRE_DELETED_NODE = 0x44;

// The call parameter of NOTIFY_NODE_RENAMED: the node's name before and
// after, valid while the broadcast runs.
struct NameChange {
    const wchar_t* oldname;
    const wchar_t* newname;
};

struct NotifyInfo {
    int intcode;
    void* callParam;
};

using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);

// Registering the same procedure and parameter twice for a code calls it
// once per broadcast.
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
// Calls the procedures of code in the order they registered; one that
// unregisters while the broadcast runs is not called after that.
void BroadcastNotification(int code, void* callParam = nullptr);
