#pragma once

#include <string>

#include "foundation/iString.h"

// The particle export's file names: a template whose macros name the
// scene's cache folder, the simulator's node, the particle group and the
// frame.

// What "$(cachedir)" and "$(nodename)" stand for.
struct ExportMacros {
    std::string cacheDir;  // the scene file (or the scenes folder) + "_Kindral2_frames"
    std::string nodeName;
};

// The template with "$(cachedir)", "$(nodename)" and "$(grpname)" replaced;
// with expandFrame also "$(frame)" by the frame and the first run of "#"
// by the frame zero-padded to the run's width (digits beyond it are
// inserted). The node and group names come from the scene and the cache:
// a separator in them, or a name of dots alone, is replaced, so that they
// name one folder or file and never a place above it.
iString ExpandExportFileName(const char* fileTemplate, const ExportMacros& macros, const char* group, int frame,
                             bool expandFrame);

// The template the export dialog starts with.
inline constexpr char kDefaultExportTemplate[] = "$(cachedir)/$(grpname)/$(frame).prt";
