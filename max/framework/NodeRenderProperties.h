#pragma once

#include "platform/glimra/sdk/GlimraRenderInstance.h"

class INode;

// Fills a render instance's flags and multipliers from the node's display
// settings and its renderer properties ("Glimra_GI_Generate" and its
// siblings). A property that is absent leaves its target as it was.
// Casting no shadows comes from INode::CastShadows, invisibility to the
// camera from INode::GetPrimaryVisibility.
void ReadNodeProperties(GlimraUtils::GlimraRenderInstance& instance, const INode& node);
