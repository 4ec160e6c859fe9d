/*
 * Keeps one list of callbacks for the whole process and, on a broadcast, calls those registered
 * for its code in the order they were added. The mutex guards the list but is not held during a
 * call, so a procedure may itself register, unregister or broadcast.
 */
#include "platform/maxsdk/sdk/Notify.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Registration {
    NOTIFYPROC proc;
    void* param;
    int code;
    // All three fields have to match for a registration to count as a duplicate or to be removed.
    bool operator==(const Registration&) const = default;
};

std::mutex& RegistrationsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<Registration>& Registrations()
{
    static std::vector<Registration> registrations;
    return registrations;
}

}  // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    std::lock_guard lock(RegistrationsMutex());
    Registration added{proc, param, code};
    auto& all = Registrations();
    // A repeat adds nothing yet still returns 1, so a single unregistering undoes any number of
    // registrations.
    if (std::find(all.begin(), all.end(), added) == all.end())
        all.push_back(added);
    return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    std::lock_guard lock(RegistrationsMutex());
    auto& all = Registrations();
    auto at = std::find(all.begin(), all.end(), Registration{proc, param, code});
    if (at == all.end())
        return 0;
    all.erase(at);
    return 1;
}

void BroadcastNotification(int code, void* callParam)
{
    // A procedure may register or unregister while it runs: call a copy.
    std::vector<Registration> called;
    {
        std::lock_guard lock(RegistrationsMutex());
        for (const Registration& r : Registrations())
            if (r.code == code)
                called.push_back(r);
    }
    NotifyInfo info{code, callParam};
    for (const Registration& r : called) {
        {
            // Its owner may be gone by now, unregistered by an earlier one.
            std::lock_guard lock(RegistrationsMutex());
            const auto& all = Registrations();
            if (std::find(all.begin(), all.end(), r) == all.end())
                continue;
        }
        // Called after the lock is released: std::mutex is not recursive, and a procedure that
        // registers would deadlock.
        r.proc(r.param, &info);
    }
}
