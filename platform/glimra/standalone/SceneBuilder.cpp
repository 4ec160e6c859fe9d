/*
 * Checks a parsed scene against the registered plug-in types, then creates its instances and hands
 * them their parameters. Checker does the first part without creating a plug-in and reports the
 * first fault by throwing, which BuildScene turns into its error result. Creation relies on what
 * was checked: names are looked up and references resolved without testing again. All instances
 * are made before the first parameter is set, so a reference may point forward in the file. The
 * built scene owns the plug-ins and the parameter objects and deletes the plug-ins first.
 */
#include "platform/glimra/standalone/SceneBuilder.h"

#include <map>
#include <vector>

#include "foundation/QuotedShort.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"

namespace GlimraUtils {

namespace {

// Thrown inside Checker and caught in BuildScene; line is the line of the scene file to report.
struct CheckFailure {
    int line;
    std::string message;
};

// Completes the message "it takes ...", so each text has to agree with what Accepts lets through
// for that kind.
const char* KindName(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::kInt: return "an int";
    case ParameterKind::kFloat: return "a float";
    case ParameterKind::kBool: return "a bool";
    case ParameterKind::kString: return "a string";
    case ParameterKind::kColor: return "a colour (r g b)";
    case ParameterKind::kAColor: return "a colour";
    case ParameterKind::kTexture:
    case ParameterKind::kTextureNoDefault: return "a colour or a texture reference";
    case ParameterKind::kTextureFloat:
    case ParameterKind::kTextureFloatNoDefault: return "a number or a texture reference";
    case ParameterKind::kPlugin: return "a plug-in reference";
    case ParameterKind::kTransform:
    case ParameterKind::kTransformList: return "a transform";
    case ParameterKind::kOutputTexture:
    case ParameterKind::kOutputTextureFloat: return "no value (it is an output)";
    }
    return "another kind";
}

bool Accepts(ParameterKind kind, ValueKind value)
{
    const bool number = value == ValueKind::kInteger || value == ValueKind::kReal;
    const bool colour = value == ValueKind::kColor || value == ValueKind::kAColor;
    switch (kind) {
    case ParameterKind::kInt: return value == ValueKind::kInteger;
    case ParameterKind::kFloat: return number;
    case ParameterKind::kBool: return value == ValueKind::kBool;
    case ParameterKind::kString: return value == ValueKind::kString;
    case ParameterKind::kColor: return value == ValueKind::kColor;
    case ParameterKind::kAColor: return colour;
    case ParameterKind::kTexture:
    case ParameterKind::kTextureNoDefault: return colour || value == ValueKind::kReference;
    case ParameterKind::kTextureFloat:
    case ParameterKind::kTextureFloatNoDefault: return number || value == ValueKind::kReference;
    case ParameterKind::kPlugin: return value == ValueKind::kReference;
    case ParameterKind::kTransform:
    case ParameterKind::kTransformList: return value == ValueKind::kTransform;
    case ParameterKind::kOutputTexture:
    case ParameterKind::kOutputTextureFloat: return false;
    }
    return false;
}

// The interface a referenced plug-in must offer for a row; 0 for none.
InterfaceId WantedInterface(const ParameterRow& row)
{
    switch (row.kind) {
    // The id comes from the parameter table, so a row whose id is 0 takes a reference to any
    // instance.
    case ParameterKind::kPlugin: return row.pluginId;
    case ParameterKind::kTexture:
    case ParameterKind::kTextureNoDefault: return InterfaceIds::kTexture;
    case ParameterKind::kTextureFloat:
    case ParameterKind::kTextureFloatNoDefault: return InterfaceIds::kTextureFloat;
    default: return 0;
    }
}

bool Offers(PluginDesc& descriptor, InterfaceId id)
{
    // A float input also takes a colour texture, read as its intensity.
    const bool floatInput = id == InterfaceIds::kTextureFloat && descriptor.supportsInterface(InterfaceIds::kTexture);
    // A particle source is a part of the plug-in object, not of its kind:
    // descriptors do not declare it, and the consumer asks the object.
    const bool particleSource = id == InterfaceIds::kPerParticleDataSource;
    // The wanted id may be a plug-in's type id or an interface id, so it is compared with both.
    return descriptor.pluginTypeId() == id || descriptor.supportsInterface(id) || floatInput || particleSource;
}

// Keeps references to the scene and the registry and pointers to the registry's entries, so both
// must outlive it and the registry must not change meanwhile.
class Checker {
public:
    Checker(const SceneDescription& scene, const PluginRegistry& registry) : scene(scene), registry(registry) {}

    // The order of the three passes matters. The types of all instances are known before any
    // parameter is checked, so a reference may name an instance declared later; the cycle search
    // comes last because it needs every reference to name an existing instance.
    void CheckAll()
    {
        for (const InstanceDecl& instance : scene.instances) {
            const PluginRegistry::Entry* entry = registry.find(instance.type);
            if (entry == nullptr)
                throw CheckFailure{instance.line, "unknown plug-in type " + QuotedShort(instance.type)};
            types[instance.name] = entry;
        }
        for (const InstanceDecl& instance : scene.instances)
            for (const ParameterDecl& p : instance.parameters)
                Check(instance, *types[instance.name], p);
        RefuseCycles();
    }

    // To be called only after CheckAll has passed: at() throws std::out_of_range for an unknown
    // name, which BuildScene does not catch.
    const PluginRegistry::Entry& EntryOf(const std::string& name) { return *types.at(name); }

private:
    void Check(const InstanceDecl& instance, const PluginRegistry::Entry& entry, const ParameterDecl& p)
    {
        // A type without a table has no known parameters, so any parameter given to it is refused
        // as unknown.
        const ParameterRow* row = entry.table ? entry.table->find(p.name.c_str()) : nullptr;
        const std::string where = Where(instance, p);
        if (row == nullptr)
            throw CheckFailure{p.line, "unknown " + where};
        // Needs at least one key; the number of values is taken from the first one.
        const size_t count = p.keys.front().values.size();
        // A plain parameter may hold a list too: its plug-in reads as many
        // values as it was given (so are raw tables given), but one at least.
        if (row->count == kSingleValue && count == 0)
            throw CheckFailure{p.line, where + " takes at least one value"};
        // Only a positive count is an upper limit: with a count of 3, three values pass and four
        // are refused.
        if (row->count > 0 && count > size_t(row->count))
            throw CheckFailure{p.line, where + " takes at most " + std::to_string(row->count) + " values"};
        for (const ParamKey& key : p.keys)
            for (const ParamValue& v : key.values)
                CheckValue(*row, v, where, p.line);
    }

    void CheckValue(const ParameterRow& row, const ParamValue& v, const std::string& where, int line)
    {
        if (!Accepts(row.kind, v.kind))
            throw CheckFailure{line, "wrong kind for " + where + ": it takes " + KindName(row.kind)};
        // The remaining checks are about the instance referred to, so plain values are finished
        // here.
        if (v.kind != ValueKind::kReference)
            return;
        auto target = types.find(v.text);
        if (target == types.end())
            throw CheckFailure{line, where + " refers to no instance " + QuotedShort(v.text)};
        const InterfaceId wanted = WantedInterface(row);
        // Asks the descriptor, since no plug-in object exists yet at this stage.
        if (wanted != 0 && !Offers(*target->second->descriptor, wanted))
            throw CheckFailure{line, "wrong kind for " + where + ": " + QuotedShort(v.text) + " does not offer interface " +
                                         std::to_string(wanted)};
    }

    // A plug-in asks what it refers to for its data: a reference back to
    // itself, directly or through others, would ask for ever. A depth-first
    // walk over the references, with an explicit stack: a cycle closes on an
    // instance still on the stack.
    void RefuseCycles()
    {
        // The walk works on positions in scene.instances, which also index edges and mark.
        std::map<std::string, size_t> index;
        for (size_t i = 0; i < scene.instances.size(); ++i)
            index[scene.instances[i].name] = i;
        std::vector<std::vector<Edge>> edges(scene.instances.size());
        for (size_t i = 0; i < scene.instances.size(); ++i)
            for (const ParameterDecl& p : scene.instances[i].parameters)
                for (const ParamKey& key : p.keys)
                    for (const ParamValue& v : key.values)
                        if (v.kind == ValueKind::kReference) {
                            // Caught here for a plainer message than the walk would give, which
                            // would show it as a -> a.
                            if (v.text == scene.instances[i].name)
                                throw CheckFailure{p.line, Where(scene.instances[i], p) + " refers to itself"};
                            // at() finds the name because CheckValue has refused references to
                            // unknown instances. The parameter is kept with the edge so that an
                            // error can give its line.
                            edges[i].push_back({index.at(v.text), &p});
                        }
        // Only an instance on the stack closes a cycle. If a refers to b and c, and both refer to
        // d, then d is done when c reaches it, and is neither reported nor walked again.
        enum class Mark { kNew, kOnStack, kDone };
        std::vector<Mark> mark(scene.instances.size(), Mark::kNew);
        struct Step {
            size_t instance;
            size_t next;  // the next edge to follow
        };
        // Every instance is tried as a root, since one walk reaches only what its root refers to,
        // directly or through others.
        for (size_t root = 0; root < scene.instances.size(); ++root) {
            if (mark[root] != Mark::kNew)
                continue;
            std::vector<Step> stack = {{root, 0}};
            mark[root] = Mark::kOnStack;
            while (!stack.empty()) {
                Step& top = stack.back();
                // All references of this instance have been followed without closing a cycle, so
                // nothing that leads here later needs to walk it again.
                if (top.next == edges[top.instance].size()) {
                    mark[top.instance] = Mark::kDone;
                    stack.pop_back();
                    continue;
                }
                // The step is advanced and the target copied before the push below, which may move
                // the stack's storage and leave top dangling.
                const size_t target = edges[top.instance][top.next++].target;
                if (mark[target] == Mark::kOnStack)
                    throw CycleFailure(stack, edges, target);
                if (mark[target] == Mark::kNew) {
                    mark[target] = Mark::kOnStack;
                    stack.push_back({target, 0});
                }
            }
        }
    }

    struct Edge {
        size_t target;
        const ParameterDecl* parameter;
    };

    // The cycle from target round the stack back to it, at the line of the
    // reference that leaves target.
    template <class Stack>
    CheckFailure CycleFailure(const Stack& stack, const std::vector<std::vector<Edge>>& edges, size_t target) const
    {
        // The search ends because target is marked as on the stack. The stack is a template
        // parameter since its Step type is local to RefuseCycles and cannot be named here.
        size_t from = 0;
        while (stack[from].instance != target)
            ++from;
        std::string path;
        // Instances below target on the stack only lead to the cycle and are left out: for a -> b
        // -> c with c referring back to b, the path reads b -> c -> b.
        for (size_t i = from; i < stack.size(); ++i)
            path += scene.instances[stack[i].instance].name + " -> ";
        path += scene.instances[target].name;
        // next was already moved past the edge being followed, so the edge that leaves target is
        // the one before it.
        const ParameterDecl& p = *edges[target][stack[from].next - 1].parameter;
        return {p.line, Where(scene.instances[target], p) + " makes a cycle: " + path};
    }

    static std::string Where(const InstanceDecl& instance, const ParameterDecl& p)
    {
        return "parameter " + QuotedShort(p.name) + " of " + instance.type + " " + QuotedShort(instance.name);
    }

    const SceneDescription& scene;
    const PluginRegistry& registry;
    std::map<std::string, const PluginRegistry::Entry*> types;
};

// A null result is handled by BuildScene as a parameter not taken; an instance without parameters
// does not get that far.
GlimraPluginInterface* PluginPart(PluginBase* object)
{
    return static_cast<GlimraPluginInterface*>(object->getInterface(InterfaceIds::kGlimraPlugin));
}

}  // namespace

// Deletes in reverse order of creation. The parameter objects are still alive during this, because
// members are destroyed only after the destructor's body has run.
BuiltScene::~BuiltScene()
{
    for (auto it = instances.rbegin(); it != instances.rend(); ++it)
        it->descriptor->deletePlugin(it->object);
}

bool BuildScene(const SceneDescription& scene, const PluginRegistry& registry, BuiltScene& built, SceneError& error)
{
    Checker checker(scene, registry);
    try {
        checker.CheckAll();
    } catch (const CheckFailure& failure) {
        error = {failure.line, failure.message};
        return false;
    }
    std::map<std::string, PluginBase*> objects;
    // Each object goes into built as soon as it is made, so built deletes it even if a later step
    // fails.
    for (const InstanceDecl& decl : scene.instances) {
        BuiltScene::Instance instance;
        instance.name = decl.name;
        instance.descriptor = checker.EntryOf(decl.name).descriptor;
        instance.object = instance.descriptor->createPlugin();
        objects[decl.name] = instance.object;
        built.instances.push_back(instance);
    }
    // The same index is used for the declaration and its instance, which holds only if built was
    // empty on entry.
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        GlimraPluginInterface* part = PluginPart(built.instances[i].object);
        for (const ParameterDecl& decl : scene.instances[i].parameters) {
            // The scene is const and its references are still names, so the keys are copied and
            // each reference in the copy gets the object of that name.
            std::vector<ParamKey> keys = decl.keys;
            for (ParamKey& key : keys)
                for (ParamValue& v : key.values)
                    if (v.kind == ValueKind::kReference)
                        v.plugin = objects[v.text];
            // built takes ownership before the plug-in sees the parameter, so a pointer the
            // plug-in keeps stays valid as long as the plug-in does.
            auto& parameter = built.parameters.emplace_back(std::make_unique<SceneParameter>(decl.name, std::move(keys)));
            if (part == nullptr || part->setParameter(parameter.get()) == 0) {
                // The plug-ins made so far stay in built and are deleted with it.
                error = {decl.line, "parameter " + QuotedShort(decl.name) + " not taken by " + QuotedShort(built.instances[i].name)};
                return false;
            }
        }
    }
    return true;
}

}  // namespace GlimraUtils
