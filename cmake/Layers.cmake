# The layers of the tree and the layers each may use: the one table that the
# link check (LinkArrows.cmake) and the include check (CheckIncludes.cmake)
# read. A layer is the folders it names (a file or target belongs to the row
# of the longest folder that holds it) and, where a folder holds more than one
# layer, the targets and files it names. A new folder gets its row when it is
# made; a target in a folder without one fails the configuration.
#
# Test, fuzz and benchmark programs drive what they test: a test or fuzz
# program may use its folder's layer, what that layer may use and what the
# tests or fuzz row adds; the benchmarks may use every layer.
#   kindralis_layer(name [FOLDERS dir ...] [TARGETS target ...] [FILES path ...]
#                   [USES layer ...])
include_guard(GLOBAL)

function(kindralis_layer name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;TARGETS;FILES;USES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KINDRALIS_LAYERS ${name})
  set_property(GLOBAL PROPERTY KINDRALIS_LAYER_USES_${name} ${ARG_USES})
  set_property(GLOBAL PROPERTY KINDRALIS_LAYER_FOLDERS_${name} ${ARG_FOLDERS})
  foreach(folder ${ARG_FOLDERS})
    set_property(GLOBAL PROPERTY KINDRALIS_FOLDER_LAYER_${folder} ${name})
  endforeach()
  foreach(target ${ARG_TARGETS})
    set_property(GLOBAL PROPERTY KINDRALIS_TARGET_LAYER_${target} ${name})
  endforeach()
  set_property(GLOBAL PROPERTY KINDRALIS_LAYER_TARGETS_${name} ${ARG_TARGETS})
  set_property(GLOBAL PROPERTY KINDRALIS_LAYER_FILES_${name} ${ARG_FILES})
  foreach(file ${ARG_FILES})
    set_property(GLOBAL PROPERTY KINDRALIS_FILE_LAYER_${file} ${name})
  endforeach()
endfunction()

# The product's foundation; its value types are a layer of their own, the
# one part of it the renderer shares.
set(kindralis_values_files Vector.h DVector.h Color.h AColor.h Transform.h Transform.cpp RSRay.h
  ProgressCallback.h ProgressCallback.cpp)
list(TRANSFORM kindralis_values_files PREPEND foundation/)
kindralis_layer(foundation/values TARGETS foundation_values FILES ${kindralis_values_files})
# Its plain utilities, which hold nothing of the product either: the
# renderer's programs share them as they share the value types.
set(kindralis_utility_files QuotedShort TextLines ReadRegularFile ObjReader FolderLock MemoryStatus ProgramArguments)
list(TRANSFORM kindralis_utility_files PREPEND foundation/)
set(kindralis_utility_sources ${kindralis_utility_files})
list(TRANSFORM kindralis_utility_files APPEND .h)
list(TRANSFORM kindralis_utility_sources APPEND .cpp)
kindralis_layer(foundation/utilities TARGETS foundation_utilities
  FILES ${kindralis_utility_files} ${kindralis_utility_sources} foundation/ProductVersion.h USES foundation/values)
kindralis_layer(foundation FOLDERS foundation USES foundation/utilities foundation/values)

kindralis_layer(solver FOLDERS solver USES foundation foundation/utilities foundation/values)
# The curve and gradient models are plain data; their windows sit on the
# headless window system and the host SDK.
kindralis_layer(ui FOLDERS ui ui/curves USES foundation foundation/utilities foundation/values)
kindralis_layer(ui/framework FOLDERS ui/framework
  USES ui foundation foundation/utilities foundation/values platform/win platform/maxsdk/sdk)
kindralis_layer(ui/preview FOLDERS ui/preview
  USES ui foundation foundation/utilities foundation/values platform/win platform/maxsdk/sdk platform/d3d9)
kindralis_layer(shading FOLDERS shading USES ui foundation foundation/utilities foundation/values)
kindralis_layer(render FOLDERS render USES shading ui foundation foundation/utilities foundation/values platform/glimra/sdk)
kindralis_layer(render/host FOLDERS render/host
  USES render shading ui foundation foundation/utilities foundation/values platform/glimra/sdk platform/glimra/host
       platform/maxsdk/sdk)

# The two plug-ins. The host plug-in's framework (descriptors, messages, the
# helpers components share, their resources) sits below its components; the
# helper objects reach the simulator only through an interface below both.
kindralis_layer(standalone FOLDERS standalone
  USES render shading ui foundation foundation/utilities foundation/values platform/glimra/sdk)
kindralis_layer(max/framework FOLDERS max/framework max/resources
  USES ui ui/framework foundation foundation/utilities foundation/values platform/glimra/sdk platform/maxsdk/sdk platform/win)
kindralis_layer(max/objects FOLDERS max/objects
  USES max/framework render shading solver ui ui/framework foundation foundation/utilities foundation/values
       platform/glimra/sdk platform/maxsdk/sdk platform/win)
# libkindral2.so gathers the plug-in's pieces.
kindralis_layer(max FOLDERS max TARGETS kindral2
  USES max/objects max/framework render/host render shading solver ui ui/framework ui/preview foundation
       foundation/utilities foundation/values platform/glimra/sdk platform/glimra/host platform/maxsdk/sdk platform/win)

# Programs: the scene runner and the tool helpers are front ends of the host
# and of the simulator's translation of settings; the packer writes the
# setup program's archive.
kindralis_layer(tools FOLDERS tools
  USES max solver foundation foundation/utilities foundation/values installer/engine platform/maxsdk platform/maxsdk/sdk
       platform/win)

# The setup program: its own strings and tables, never beside the renderer's.
kindralis_layer(installer/engine FOLDERS installer/engine USES foundation foundation/utilities foundation/values platform/win)
kindralis_layer(installer/ui FOLDERS installer/ui USES installer/engine foundation foundation/utilities foundation/values platform/win)
# The program's entry and main choose between its front ends.
kindralis_layer(installer FOLDERS installer installer/engine/entry
  USES installer/ui installer/engine foundation foundation/utilities foundation/values platform/win)

# Stand-ins never use product code; where one implements a port the product
# declares, it uses the foundation that declares it. The renderer's value
# types are the foundation's.
kindralis_layer(platform/glimra/sdk FOLDERS platform/glimra/sdk TARGETS glimra USES foundation/values)
kindralis_layer(platform/glimra FOLDERS platform/glimra USES platform/glimra/sdk foundation/values)
# The renderer's build for the host, on the renderer and the host's SDK.
kindralis_layer(platform/glimra/host FOLDERS platform/glimra/host
  USES platform/glimra platform/glimra/sdk platform/maxsdk/sdk platform/win foundation/values)
# The stand-alone renderer's program: another vendor's, on its renderer alone.
kindralis_layer(platform/glimra/standalone FOLDERS platform/glimra/standalone platform/glimra/cmd
  TARGETS glimra_standalone USES platform/glimra platform/glimra/sdk foundation/utilities foundation/values)
kindralis_layer(platform/maxsdk/sdk FOLDERS platform/maxsdk/sdk TARGETS maxsdk USES foundation/values platform/win)
# The headless host program reads its action and OBJ files with the
# foundation's readers.
kindralis_layer(platform/maxsdk FOLDERS platform/maxsdk
  USES platform/maxsdk/sdk platform/win foundation foundation/utilities foundation/values)
kindralis_layer(platform/win FOLDERS platform/win USES foundation/utilities foundation/values)
kindralis_layer(platform/d3d9 FOLDERS platform/d3d9 USES platform/win)
kindralis_layer(platform/hostscene FOLDERS platform/hostscene USES foundation foundation/utilities foundation/values)
kindralis_layer(platform/openvdbio FOLDERS platform/openvdbio USES foundation foundation/utilities foundation/values)

# What a test program adds to its folder's layer: the product it drives, the
# stand-ins it plays its clients with and the tools that make its inputs;
# a product test never links the setup program.
set(kindralis_standins platform/glimra platform/glimra/sdk platform/glimra/host platform/glimra/standalone platform/maxsdk
  platform/maxsdk/sdk platform/win platform/d3d9 platform/hostscene platform/openvdbio)
kindralis_layer(tests USES max max/objects max/framework standalone render/host render shading solver ui ui/framework
  foundation foundation/utilities foundation/values tools ${kindralis_standins})
# A fuzz target reads through the product's readers.
kindralis_layer(fuzz USES foundation foundation/utilities foundation/values ${kindralis_standins})
kindralis_layer(bench FOLDERS bench
  USES max max/objects max/framework standalone render/host render shading solver ui ui/framework ui/preview foundation
       foundation/utilities foundation/values tools installer installer/ui installer/engine ${kindralis_standins})

# The layer of a path relative to the tree: its file's row, else the row of
# the longest folder that holds it; empty when no row holds it.
function(kindralis_layer_of_path path out)
  get_property(layer GLOBAL PROPERTY KINDRALIS_FILE_LAYER_${path})
  set(folder "${path}")
  while(NOT layer AND folder MATCHES "/")
    string(REGEX REPLACE "/[^/]*$" "" folder "${folder}")
    get_property(layer GLOBAL PROPERTY KINDRALIS_FOLDER_LAYER_${folder})
  endwhile()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# "tests", "fuzz" or "bench" for a test program's path (a file in a tests/ or
# fuzz/ folder, a *_test.cpp, anything in bench/); empty for other code.
function(kindralis_program_kind_of_path path out)
  if(path MATCHES "^bench/")
    set(kind bench)
  elseif(path MATCHES "(^|/)fuzz/")
    set(kind fuzz)
  elseif(path MATCHES "(^|/)tests/|_test\\.cpp$")
    set(kind tests)
  else()
    set(kind "")
  endif()
  set(${out} "${kind}" PARENT_SCOPE)
endfunction()

# The layers that code of layer (and, for a test program, of kind) may use,
# its own included.
function(kindralis_allowed_layers layer kind out)
  get_property(allowed GLOBAL PROPERTY KINDRALIS_LAYER_USES_${layer})
  list(APPEND allowed ${layer})
  if(kind)
    get_property(more GLOBAL PROPERTY KINDRALIS_LAYER_USES_${kind})
    list(APPEND allowed ${kind} ${more})
  endif()
  set(${out} "${allowed}" PARENT_SCOPE)
endfunction()

# How a message names code of layer and kind: "foundation tests", "solver".
function(kindralis_label layer kind out)
  if(kind AND NOT kind STREQUAL layer)
    set(${out} "${layer} ${kind}" PARENT_SCOPE)
  else()
    set(${out} "${layer}" PARENT_SCOPE)
  endif()
endfunction()
