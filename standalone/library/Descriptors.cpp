/*
 * Creates the library's plug-in descriptors as static objects and answers which interfaces a group
 * of plug-ins supports. Each descriptor ties a plug-in class to a name, a number and an
 * InterfaceGroup, the type SupportsInterface switches on. The lock, the descriptors and the
 * LibDesc object are private to this file; the two accessors at the end hand out the lock and the
 * LibDesc.
 */
#include "standalone/library/KindralCachePlugin.h"
#include "standalone/library/KindralFoamPlugin.h"
#include "standalone/library/KindralGeomPlugin.h"
#include "standalone/library/KindralOceanTexPlugin.h"
#include "standalone/library/KindralPluginDesc.h"
#include "standalone/library/KindralSimPlugin.h"
#include "standalone/library/KindralTexAlphaPlugin.h"
#include "standalone/library/KindralTexPlugin.h"
#include "standalone/library/KindralVolPlugin.h"
#include "standalone/library/LibDesc.h"
#include "standalone/library/ParameterTables.h"
#include "standalone/library/KindralMeshPlugin.h"
#include "standalone/library/KindralPGroupPlugin.h"

// The library's descriptors. They are built by static initialisation in
// the order of this file, and every descriptor joins the list at its head,
// so the renderer meets them in the reverse order: "KindralisTexAlpha"
// first, "KindralisSimGeom" last.

namespace Kindral {

using GlimraUtils::InterfaceId;
namespace Ids = GlimraUtils::InterfaceIds;

int SupportsInterface(InterfaceGroup group, InterfaceId id)
{
    // Tested ahead of the switch because this id holds for every group; each case then adds one id
    // of its own. For the group kTexture, the ids kGlimraPlugin and kTexture give 1 and
    // kKindralSimulator gives 0.
    if (id == Ids::kGlimraPlugin)
        return 1;
    switch (group) {
    case InterfaceGroup::kStaticGeometry: return id == Ids::kStaticGeomSource ? 1 : 0;
    case InterfaceGroup::kTexture: return id == Ids::kTexture ? 1 : 0;
    case InterfaceGroup::kSimulator: return id == Ids::kKindralSimulator ? 1 : 0;
    case InterfaceGroup::kRenderSettings: return id == Ids::kRenderSettings ? 1 : 0;
    }
    // Each case returns, so only a group value outside the four gets here.
    return 0;
}

using KindralGeomPluginDesc = Descriptor<KindralGeomPlugin>;
using KindralMeshPluginDesc = Descriptor<KindralMeshPlugin>;
using KindralTexPluginDesc = Descriptor<KindralTexPlugin, KindralTexParams>;
using KindralOceanTexPluginDesc = Descriptor<KindralOceanTexPlugin, KindralOceanTexParams>;
using KindralCachePluginDesc = Descriptor<KindralCachePlugin>;
using KindralSimPluginDesc = Descriptor<KindralSimPlugin>;
using KindralFoamPluginDesc = Descriptor<KindralFoamPlugin>;
using KindralPGroupPluginDesc = Descriptor<KindralPGroupPlugin>;
using KindralVolPluginDesc = Descriptor<KindralVolPlugin>;
using KindralTexAlphaPluginDesc = Descriptor<KindralTexAlphaPlugin>;

namespace {

// Defined ahead of the descriptors, so it is initialised before them and destroyed after them.
GlimraUtils::CriticalSection libraryLock;

KindralGeomPluginDesc geomDesc{"KindralisSimGeom", 2011022301, InterfaceGroup::kStaticGeometry, BuildGeomTable};
KindralMeshPluginDesc meshDesc{"KindralisSimMesh", 2013040101, InterfaceGroup::kStaticGeometry, BuildMeshTable};
// The two descriptors with a second template argument pass no table builder; the others do.
KindralTexPluginDesc texDesc{"KindralisTex", 2011022302, InterfaceGroup::kTexture};
KindralOceanTexPluginDesc oceanTexDesc{"KindralisOceanTex", 2013061302, InterfaceGroup::kTexture};
KindralCachePluginDesc cacheDesc{"KindralisCache", 2011022305, InterfaceGroup::kSimulator, BuildCacheTable};
KindralSimPluginDesc simDesc{"KindralisSim", 2011022303, InterfaceGroup::kSimulator, BuildSimTable};
KindralFoamPluginDesc foamDesc{"KindralisFoam", 2011093001, InterfaceGroup::kSimulator, BuildFoamTable};
KindralPGroupPluginDesc pgroupDesc{"KindralisPGroup", 2011093002, InterfaceGroup::kSimulator, BuildPGroupTable};
KindralVolPluginDesc volDesc{"KindralisSimVol", 2011022304, InterfaceGroup::kRenderSettings, BuildVolTable};
KindralTexAlphaPluginDesc texAlphaDesc{"KindralisTexAlpha", 2011112402, InterfaceGroup::kTexture, BuildTexAlphaTable};

// Its place after the descriptors means its constructor runs once all of them are built.
LibDesc libDesc;

}  // namespace

// A static initialiser in another file may run before libDesc is constructed, so this is for use
// after start-up.
LibDesc& TheLibDesc() { return libDesc; }

GlimraUtils::CriticalSection& LibraryLock() { return libraryLock; }

}  // namespace Kindral
