/*
 * Loads a plug-in library and keeps the list of its descriptors. Open calls the library's exported
 * function, gathers the descriptors through a callback and then asks each to register with the
 * registry; the destructor asks them to unregister in reverse order. The registry holds plain
 * pointers to descriptors and tables and deletes none of them.
 */
#include "platform/glimra/standalone/PluginLibrary.h"

#include <dlfcn.h>

namespace GlimraUtils {

int PluginRegistry::registerPlugin(PluginDesc* descriptor)
{
    if (descriptor == nullptr)
        return 0;
    registered.push_back({descriptor, nullptr});
    return 1;
}

PluginDesc* PluginRegistry::unregisterPlugin(PluginDesc* descriptor)
{
    for (auto it = registered.begin(); it != registered.end(); ++it)
        if (it->descriptor == descriptor) {
            registered.erase(it);
            return descriptor;
        }
    return nullptr;
}

// Only the address of the table is kept, so the table must outlive the entry. A descriptor that is
// not registered yet is passed over without a sign.
void PluginRegistry::registerParameterTable(PluginDesc* descriptor, const ParameterListDesc& table)
{
    for (Entry& entry : registered)
        if (entry.descriptor == descriptor)
            entry.table = &table;
}

// The result points into the vector, so registering or unregistering afterwards can leave it
// dangling.
const PluginRegistry::Entry* PluginRegistry::find(const std::string& pluginName) const
{
    // A null name is skipped first, since comparing a std::string with a null pointer is
    // undefined.
    for (const Entry& entry : registered)
        if (const char* name = entry.descriptor->pluginName(); name && pluginName == name)
            return &entry;
    return nullptr;
}

namespace {
// Keeps the descriptors as the renderer's interface sees them; their own
// class is the library's.
class Collector final : public EnumDescriptorsCallback {
public:
    int onDescriptor(GlimraPluginDesc* descriptor) override
    {
        found.push_back(descriptor);
        return 1;
    }
    std::vector<PluginDesc*> found;
};
}  // namespace

bool PluginLibrary::Open(const std::string& path, std::string& error)
{
    // dlopen goes to the search path only for a name without a slash, so plugins.so is opened as
    // ./plugins.so.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded afterwards.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + file + ": " + (reason ? reason : "unknown reason");
        return false;
    }
    auto entry = reinterpret_cast<GetLibDescEntry>(dlsym(handle, "getLibDesc"));
    library = entry ? entry() : nullptr;
    if (library == nullptr) {
        error = file + " has no getLibDesc or gave no descriptor";
        return false;
    }
    Collector collector;
    library->enumDescriptors(&collector);
    for (PluginDesc* descriptor : collector.found)
        descriptor->registerWith(&host);
    return true;
}

PluginLibrary::~PluginLibrary()
{
    // A copy, because unregistering can erase from the vector that would otherwise be walked.
    const std::vector<PluginRegistry::Entry> entries = host.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        it->descriptor->unregisterFrom(&host);
}

}  // namespace GlimraUtils
