#pragma once

#include <cstdint>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/win/gui/WinTypes.h"

// Visible edges A, B and C of a face.
constexpr DWORD EDGE_A = 1, EDGE_B = 2, EDGE_C = 4, EDGE_ALL = 7;

struct Face {
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = 0;
    // The material id lives in the upper half of the flags.
    DWORD getMatID() const { return flags >> 16; }
    void setMatID(DWORD id) { flags = (flags & 0xFFFF) | (id << 16); }
    void setVerts(DWORD a, DWORD b, DWORD c)
    {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
};

// A face of a map channel: three of the channel's vertices.
struct TVFace {
    DWORD t[3] = {0, 0, 0};
};

// A mapping channel: its vertices and one face per mesh face.
struct MeshMap {
    std::vector<Point3> tv;
    std::vector<TVFace> tf;
};

// A triangle mesh, with caches the host rebuilds when told they are stale.
class Mesh {
public:
    static constexpr int kMaxMapChannels = 100;
    // Whether map channel (0 .. 99) holds a face per mesh face.
    bool mapSupport(int channel) const
    {
        return channel >= 0 && channel < static_cast<int>(maps.size()) && maps[channel].tf.size() == faces.size() &&
               !faces.empty();
    }
    // The channel, made empty when missing; null outside 0 .. 99.
    MeshMap* Map(int channel)
    {
        if (channel < 0 || channel >= kMaxMapChannels)
            return nullptr;
        if (channel >= static_cast<int>(maps.size()))
            maps.resize(channel + 1);
        return &maps[channel];
    }
    // Resizes; keep false drops the old items.
    void setNumVerts(int n, bool keep = false);
    void setNumFaces(int n, bool keep = false);

    // Map channels: support on makes the channel (off empties it); the
    // counts resize its faces and vertices; the arrays are null for a
    // channel out of range or without support.
    void setMapSupport(int channel, bool support = true);
    void setNumMapFaces(int channel, int n, bool keep = false, int oldCount = 0);
    void setNumMapVerts(int channel, int n, bool keep = false);
    TVFace* mapFaces(int channel);
    Point3* mapVerts(int channel);

    // One unit normal per vertex: the sum of the area-weighted normals of
    // its faces (counter-clockwise winding), degenerate faces left out; a
    // vertex of no face gets (0, 0, 0). setNormal overrides one afterwards.
    void buildNormals();
    void setNormal(int vertex, const Point3& normal);
    Point3 getNormal(int vertex) const;
    int getNumNormals() const { return static_cast<int>(normals.size()); }
    int getNumVerts() const { return static_cast<int>(verts.size()); }
    int getNumFaces() const { return static_cast<int>(faces.size()); }
    void InvalidateGeomCache() { geomCacheValid_ = false; }
    void InvalidateTopologyCache() { topologyCacheValid_ = false; }
    bool GeomCacheValid() const { return geomCacheValid_; }
    bool TopologyCacheValid() const { return topologyCacheValid_; }
    // Marks the caches rebuilt, as the host does after drawing.
    void BuildCaches()
    {
        geomCacheValid_ = true;
        topologyCacheValid_ = true;
    }

    std::vector<Point3> verts;
    std::vector<Face> faces;
    std::vector<MeshMap> maps;

private:
    MeshMap* SupportedMap(int channel);

    std::vector<Point3> normals;
    std::vector<bool> mapSupported;
    bool geomCacheValid_ = false;
    bool topologyCacheValid_ = false;
};
