#pragma once

#include <cstdint>

#include "foundation/AColor.h"
#include "foundation/Color.h"
#include "foundation/Transform.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/TraceTransform.h"
#include "standalone/objectmodel/SharedArray.h"

namespace GlimraUtils {

// A plug-in parameter: every value operation answers a neutral value
// unless a subclass of the parameter's type overrides it.
class GlimraPluginParameter : public PluginBase {
public:
    virtual const char* getName() = 0;
    virtual int32_t getType() { return -1; }
    virtual int32_t acquire() { return 0; }
    virtual void release() {}
    virtual int32_t getInt(double) { return 0; }
    virtual float getFloat(double) { return 0.0f; }
    virtual float getFloatAtPoint(double) { return 0.0f; }
    virtual int32_t getBool(double) { return 0; }
    virtual void getColor(Color& out, double) { out = Color(0, 0, 0); }
    virtual void getColorAtPoint(Color& out, double) { out = Color(0, 0, 0); }
    virtual void getAColor(AColor& out, double) { out = AColor(); }
    virtual void getMatrix(Matrix& out, double) { out.MakeZero(); }
    virtual void getTransform(TraceTransform& out, double)
    {
        out.m.MakeZero();
        out.offs = DVector(0, 0, 0);
    }
    virtual PluginBase* getPluginValue(double) { return nullptr; }
    virtual const char* getString(double) { return nullptr; }
    virtual IntArray getIntList(double) { return IntArray(); }
    virtual FloatArray getFloatList(double) { return FloatArray(); }
    virtual VectorArray getColorList(double) { return VectorArray(); }
    virtual VectorArray getVectorList(double) { return VectorArray(); }
    virtual int32_t getMaxListCount() { return 10000; }
    virtual void setValueAtTime(double) {}
};

// A parameter with a name, copied or borrowed.
class DefParamBase : public GlimraPluginParameter {
public:
    // With copy set the name is copied (null stays null); otherwise the
    // caller's pointer is kept and never freed here.
    DefParamBase(const char* name, int32_t copy);
    ~DefParamBase() override;
    const char* getName() override { return name; }

private:
    int32_t ownsName;
    char* name;
};

// A list parameter that counts its users.
class DefListParamBase : public DefParamBase {
public:
    using DefParamBase::DefParamBase;
    int32_t acquire() override
    {
        ++users;
        return 0;
    }
    void release() override { --users; }
    int32_t userCount() const { return users; }

private:
    int32_t users = 0;
};

}  // namespace GlimraUtils
