/*
 * Keeps a process-wide table of dialog templates under module and id, so that two modules may use
 * the same id; registering and finding both take its mutex.
 */
#include "platform/win/gui/DialogTemplate.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Templates {
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, int>, const DialogTemplate*> byId;
};

Templates& TheTemplates()
{
    static Templates templates;
    return templates;
}

}  // namespace

void RegisterDialogTemplates(HINSTANCE module, std::span<const DialogTemplate> templates)
{
    Templates& all = TheTemplates();
    std::lock_guard lock(all.mutex);
    // Pointers into the caller's array are stored, and an entry with the same module and id is
    // overwritten.
    for (const DialogTemplate& t : templates)
        all.byId[{module, t.id}] = &t;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, int id)
{
    Templates& all = TheTemplates();
    std::lock_guard lock(all.mutex);
    auto found = all.byId.find({module, id});
    return found == all.byId.end() ? nullptr : found->second;
}
