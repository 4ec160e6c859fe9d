#pragma once

#include <map>
#include <string>
#include <vector>

#include "shading/KindralParams.h"

// KindralParams over a plain name-to-value table, for the stand-alone
// plug-ins and for tests: every parameter is a list of entries of three
// floats, the same at every time. An int reads the first float rounded, a
// float the first float, a point all three. A read of a name or an entry the
// table does not hold gives 0 and logs "<name>[<index>]=NOT FOUND". It holds
// no texture maps or nodes. The grid scale is that of the frame set with
// SetFrame.
class KindralParamTable : public KindralParams {
public:
    // The divisor of the emission multiplier when nothing else is set.
    static constexpr float kDefaultCoreTimeValue = 1500.0f;

    void Set(const std::wstring& name, float value) { values[name] = {GlimraUtils::Vector(value, 0.0f, 0.0f)}; }
    void SetPoint3(const std::wstring& name, const GlimraUtils::Vector& value) { values[name] = {value}; }
    void SetList(const std::wstring& name, const std::vector<float>& list);
    void SetPoints(const std::wstring& name, const std::vector<GlimraUtils::Vector>& list) { values[name] = list; }
    void Erase(const std::wstring& name) { values.erase(name); }
    void SetCoreTimeValue(float value) { coreTimeValue = value; }
    // The frame whose grid gives GetGridScale; null for none. Borrowed.
    void SetFrame(const IFluidCore::VisualData* frame) { gridFrame = frame; }

    int GetParamInt(const wchar_t* name, double time, int index) override;
    float GetParamFloat(const wchar_t* name, double time, int index) override;
    void GetParamPoint3(GlimraUtils::Vector& out, const wchar_t* name, double time, int index) override;
    Texmap* GetParamMap(const wchar_t*, double, int) override { return nullptr; }
    INode* GetParamNode(const wchar_t*, double, int) override { return nullptr; }
    int GetParamCount(const wchar_t* name) override;
    float GetCoreTimeValue(double) override { return coreTimeValue; }
    float GetGridScale() override { return GridScaleOf(gridFrame); }

private:
    const GlimraUtils::Vector* Find(const wchar_t* name, int index) const;

    std::map<std::wstring, std::vector<GlimraUtils::Vector>> values;
    float coreTimeValue = kDefaultCoreTimeValue;
    const IFluidCore::VisualData* gridFrame = nullptr;
};
