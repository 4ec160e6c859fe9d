#include "platform/maxsdk/sdk/Mesh.h"

void Mesh::setNumVerts(int n, bool keep)
{
    if (!keep)
        verts.clear();
    verts.resize(n > 0 ? n : 0);
}

void Mesh::setNumFaces(int n, bool keep)
{
    if (!keep)
        faces.clear();
    faces.resize(n > 0 ? n : 0);
}
