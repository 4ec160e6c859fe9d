#pragma once

class INode;

namespace GlimraUtils {

class GlimraCore;
struct GlimraRenderInstance;

// The id under which a host object answers GetInterface with its
// GlimraRenderObject part; an object that answers null renders no
// geometry through the renderer.
constexpr unsigned long kGlimraRenderObjectInterface = 0x20122002;

// A host object that the renderer asks for one render instance per node it
// renders; the object owns what it hands out.
class GlimraRenderObject {
public:
    virtual ~GlimraRenderObject() = default;
    // The instance for node in this render, or null when the node renders
    // no geometry of this object.
    virtual GlimraRenderInstance* newRenderInstance(INode* node, GlimraCore* core, int renderID) = 0;
};

}  // namespace GlimraUtils
