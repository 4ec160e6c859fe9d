/*
 * Answers a parameter's values at a time t from a list of keys, which must be in ascending time
 * order. Numbers are blended linearly between neighbouring keys by Number. Integers, strings and
 * plugins cannot be blended, so HeldValue gives them the latest key reached. Before the first key
 * and after the last, the end key's value holds.
 */
#include "platform/glimra/sdk/SceneParameter.h"

#include <cmath>

namespace GlimraUtils {

SceneParameter::SceneParameter(std::string name, std::vector<ParamKey> keys) : name(std::move(name)), keys(std::move(keys))
{
    // Number reads keys.front() and HeldValue reads keys[0] unchecked, so one key must exist.
    if (this->keys.empty())
        this->keys.emplace_back();
}

PluginInterface* SceneParameter::getInterface(InterfaceId id)
{
    if (id == kParameterHandle)
        return &handlePart;
    return PluginBase::getInterface(id);
}

uint64_t SceneParameter::HandlePart::getParameterHandle()
{
    // Cast to the base first: its address may differ from the object's, and the handle must carry
    // the base's.
    return uint64_t(reinterpret_cast<uintptr_t>(static_cast<GlimraParameter*>(&parameter)));
}

const ParamValue* SceneParameter::HeldValue(int32_t i, double t) const
{
    if (i < 0 || i >= count())
        return nullptr;
    size_t k = 0;
    // With keys at 0, 1 and 2, t = 1.5 stops at k = 1.
    while (k + 1 < keys.size() && keys[k + 1].time <= t)
        ++k;
    return &keys[k].values[size_t(i)];
}

double SceneParameter::Number(int32_t i, int component, double t) const
{
    if (i < 0 || i >= count())
        return 0.0;
    const size_t c = size_t(component);
    if (t <= keys.front().time)
        return keys.front().values[size_t(i)].numbers[c];
    for (size_t k = 0; k + 1 < keys.size(); ++k) {
        const ParamKey& a = keys[k];
        const ParamKey& b = keys[k + 1];
        if (t < b.time) {
            // Keys at 1 and 3 with t = 1.5 give w = 0.25. Here a.time <= t < b.time, so the
            // divisor is above zero.
            const double w = (t - a.time) / (b.time - a.time);
            return a.values[size_t(i)].numbers[c] * (1.0 - w) + b.values[size_t(i)].numbers[c] * w;
        }
    }
    return keys.back().values[size_t(i)].numbers[c];
}

int32_t SceneParameter::getInt(int32_t i, double t) const
{
    const ParamValue* v = HeldValue(i, t);
    return v ? int32_t(std::lround(v->numbers[0])) : 0;
}

float SceneParameter::getFloat(int32_t i, double t) const { return float(Number(i, 0, t)); }

Color SceneParameter::getColor(int32_t i, double t) const
{
    return Color(float(Number(i, 0, t)), float(Number(i, 1, t)), float(Number(i, 2, t)));
}

AColor SceneParameter::getAColor(int32_t i, double t) const
{
    const ParamValue* v = HeldValue(i, t);
    // Only a value of kind kAColor carries a fourth number; others get alpha 1.
    return AColor(getColor(i, t), v && v->kind == ValueKind::kAColor ? float(Number(i, 3, t)) : 1.0f);
}

const char* SceneParameter::getString(int32_t i, double t) const
{
    const ParamValue* v = HeldValue(i, t);
    return v && v->kind == ValueKind::kString ? v->text.c_str() : nullptr;
}

PluginBase* SceneParameter::getPlugin(int32_t i, double t) const
{
    const ParamValue* v = HeldValue(i, t);
    return v ? v->plugin : nullptr;
}

TraceTransform SceneParameter::getTransform(int32_t i, double t) const
{
    TraceTransform out;
    for (int a = 0; a < 3; ++a)
        out.m.axis[a] = Vector(float(Number(i, a * 3, t)), float(Number(i, a * 3 + 1, t)), float(Number(i, a * 3 + 2, t)));
    out.offs = DVector(Number(i, 9, t), Number(i, 10, t), Number(i, 11, t));
    return out;
}

}  // namespace GlimraUtils
