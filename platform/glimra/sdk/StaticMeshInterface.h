#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class ProgressCallback;

// The part of a geometry plug-in that hands out its triangle mesh at a time.
constexpr InterfaceId kStaticMeshSource = 205434781346049ull;

// One mesh of a geometry at one time, valid until it is given back.
class StaticMesh {
public:
    virtual ~StaticMesh() = default;
    // Makes the arrays ready to read.
    virtual void prepare(ProgressCallback* progress) = 0;
    virtual const Vector* vertices() = 0;
    // Three vertex indexes per face.
    virtual const int32_t* faces() = 0;
    virtual int32_t faceCount() = 0;
    virtual int32_t vertexCount() = 0;
    // The two readiness queries: non-null once the mesh has its compiled
    // form, or its source arrays, to be traced.
    virtual const void* compiledGeometry() = 0;
    virtual const void* sourceGeometry() = 0;
    // The shading normal of a face at barycentric weights (w, u, v).
    virtual Vector normalAt(int32_t face, const float weights[3]) = 0;
};

class StaticMeshSourceInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return kStaticMeshSource; }
    // The mesh at time (in frames), or null; owned by the source.
    virtual StaticMesh* getMesh(double time) = 0;
    virtual void releaseMesh(StaticMesh* mesh) = 0;
};

// A list parameter that views arrays its owner keeps: vectors or ints. A
// count below 0 means the list is not readable now.
class ListParameterView : public GlimraParameter {
public:
    virtual int32_t elementCount() = 0;
    virtual const Vector* vectorData() { return nullptr; }
    virtual const int32_t* intData() { return nullptr; }
};

// Answers the index of the render thread that calls it.
class ThreadIndexSource {
public:
    virtual int32_t threadIndex() = 0;

protected:
    ~ThreadIndexSource() = default;
};

}  // namespace GlimraUtils
