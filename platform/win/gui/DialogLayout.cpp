/*
 * Keeps a process-wide table of dialog layouts under module and id, filled by
 * RegisterDialogLayouts and read by FindDialogLayout, each under the table's mutex.
 */
#include "platform/win/gui/DialogLayout.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Templates {
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, int>, const DialogLayout*> byId;
};

Templates& TheTemplates()
{
    static Templates templates;
    return templates;
}

}  // namespace

void RegisterDialogLayouts(HINSTANCE module, std::span<const DialogLayout> templates)
{
    Templates& all = TheTemplates();
    std::lock_guard lock(all.mutex);
    // The address of the caller's element is stored, not a copy, so the array behind the span must
    // stay in place.
    for (const DialogLayout& t : templates)
        all.byId[{module, t.id}] = &t;
}

const DialogLayout* FindDialogLayout(HINSTANCE module, int id)
{
    Templates& all = TheTemplates();
    std::lock_guard lock(all.mutex);
    auto found = all.byId.find({module, id});
    return found == all.byId.end() ? nullptr : found->second;
}
