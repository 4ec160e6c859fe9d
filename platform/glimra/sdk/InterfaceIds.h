#pragma once

#include "platform/glimra/sdk/PluginBase.h"

// The ids by which the renderer and the plug-ins find each other's parts.
namespace GlimraUtils::InterfaceIds {

// Parts of shading objects.
constexpr InterfaceId kDefaultShadeInstance = 0xFFFF0001u;
constexpr InterfaceId kDefaultShadeData = 0xFFFF0002u;
constexpr InterfaceId kBSDF = 2004287520;          // "EXT_BSDF"
constexpr InterfaceId kLight = 2004353029;         // "EXT_LIGHT"
constexpr InterfaceId kObjectShadeInstance = 2006012001;
constexpr InterfaceId kLightList = 2006102500;     // "EXT_LIGHT_LIST"
constexpr InterfaceId kReferencedSurface = 2007052300;  // "EXT_REFERENCED_SURFACE"
constexpr InterfaceId kUvwShadeData = 2007052301;       // "EXT_UVW_SHADE_DATA", of the host build

// Parts of stand-alone plug-in objects.
constexpr InterfaceId kGlimraPlugin = 2004287487;
constexpr InterfaceId kStaticGeomSource = 2004287491;   // "EXT_STATIC_GEOM_SOURCE"
constexpr InterfaceId kRenderSettings = 2004287504;
constexpr InterfaceId kTexture = 2004353026;            // "EXT_TEXTURE"
constexpr InterfaceId kMappedSurface = 2004353040;      // "EXT_MAPPED_SURFACE"
constexpr InterfaceId kTextureFloat = 2005072101;       // "EXT_TEXTURE_FLOAT"
constexpr InterfaceId kVolumetric = 137523307536ull;    // "EXT_VOLUMETRIC", the one id above 32 bits
constexpr InterfaceId kRenderChannel = 2005101401;
constexpr InterfaceId kSceneModifier = 2009100803;      // "EXT_SCENE_MODIFIER"
constexpr InterfaceId kRTTex = 2010120102;              // "EXT_RTTEX"
constexpr InterfaceId kKindralSimulator = 2011030201;   // "EXT_KINDRAL_SIMULATOR"
constexpr InterfaceId kGeomParticleData = 2011041901;   // "EXT_GEOM_PARTICLE_DATA"
constexpr InterfaceId kPerParticleDataSource = 2011100301;   // "EXT_PER_PARTICLE_SOURCE_DATA"
constexpr InterfaceId kPerParticleDataSource2 = 2012050701;  // "EXT_PER_PARTICLE_SOURCE_DATA2"
constexpr InterfaceId kRTZDepthChannelData = 2013011001;     // "RTZDepthChannelData"
constexpr InterfaceId kFrameDataReport = 2015061501;         // "EXT_FRAME_DATA_REPORT"

// Parts the renderer's own objects answer.
constexpr InterfaceId kBunchLaneContexts = 2013041201;  // 0x77FC9231, on the render core
constexpr InterfaceId kRenderChannelList = 2005131001;  // on the render core
constexpr InterfaceId kMotionBlurParams = 2010100402;   // on the render core
constexpr InterfaceId kVolumeList = 2008120801;
constexpr InterfaceId kPluginHost = 2009100802;
constexpr InterfaceId kProgressiveQuery = 2010220801;
constexpr InterfaceId kSceneSettings = 2007041201;
constexpr InterfaceId kUvwGenerator = 2014021801;
// Asked of a geometry source when it makes a render instance.
constexpr InterfaceId kInstanceShadeOptions = 2008100101;

}  // namespace GlimraUtils::InterfaceIds
