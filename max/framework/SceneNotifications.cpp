/*
 * Keeps one handler per scene event and, when asked, registers those set so far with the host in
 * the order of a fixed table, once for each nonzero code in the event's row.
 */
#include "max/framework/SceneNotifications.h"

#include <iterator>

namespace {

struct EventCodes {
    SceneEvent event;
    int codes[3];
};

// Codes of 0 end a row: no event has the code 0.
constexpr EventCodes kRegistrationOrder[] = {
    {SceneEvent::kSceneChange, {NOTIFY_FILE_PRE_OPEN, NOTIFY_SYSTEM_PRE_RESET, NOTIFY_SYSTEM_PRE_NEW}},
    {SceneEvent::kUnitsChange, {NOTIFY_UNITS_CHANGE}},
    {SceneEvent::kNodeRenamed, {NOTIFY_NODE_RENAMED}},
    {SceneEvent::kPreRender, {NOTIFY_PRE_RENDER}},
    {SceneEvent::kRenderPreEval, {NOTIFY_RENDER_PREEVAL}},
    {SceneEvent::kPostRenderFrame, {NOTIFY_POST_RENDERFRAME}},
    {SceneEvent::kPostRender, {NOTIFY_POST_RENDER}},
};

// Indexed by the event's value but sized by the rows above, so the table needs one row for each
// SceneEvent. It is zeroed before dynamic initializers run, so units may set handlers while they
// load.
NOTIFYPROC handlers[std::size(kRegistrationOrder)] = {};

}  // namespace

void SetSceneNotificationHandler(SceneEvent event, NOTIFYPROC handler)
{
    handlers[static_cast<int>(event)] = handler;
}

void RegisterSceneNotifications()
{
    for (const EventCodes& row : kRegistrationOrder) {
        NOTIFYPROC handler = handlers[static_cast<int>(row.event)];
        for (int code : row.codes)
            if (handler && code != 0)
                RegisterNotification(handler, nullptr, code);
    }
}
