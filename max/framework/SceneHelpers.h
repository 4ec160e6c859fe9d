#pragma once

#include <cstddef>

#include "platform/maxsdk/sdk/MaxTypes.h"

#include <string>

#include "platform/maxsdk/sdk/ParamBlock2.h"

class INode;
class Object;
class Interface;
class SimpleObject2;
class ViewExp;

namespace GlimraUtils {
class ProgressCallback;
}

// A node filter: a pair of words.
//   (kFilterByInterface, id): the base object answers interface id;
//   (kFilterBySuperClass, id): the base object's super class is id;
//   any other pair: the base object's class id is the pair.
struct NodeFilter {
    ULONG w0, w1;
};
constexpr ULONG kFilterByInterface = 0x4567FCA5;
constexpr ULONG kFilterBySuperClass = 0x00ABA5ED;

// The object beneath the node's modifiers; null for a node without one.
Object* BaseObjectOf(INode* node);

// The scene's nodes, depth first, each before its children: every node,
// the root included, without a filter; with one, the nodes whose object
// matches it. The table is emptied first.
void CollectSceneNodes(Interface& core, Tab<INode*>& nodes, const NodeFilter* filter);

// The first block of object that declares a parameter of that internal
// name, with the parameter's id; false when none does.
bool FindParamByName(const std::wstring& name, Animatable& object, IParamBlock2*& block, ParamID& id);
// The first block of object that declares id; false when none does.
bool FindParamBlockByID(ParamID id, SimpleObject2& object, IParamBlock2*& block);
// Whether the parameter's value changes over time.
bool IsParamAnimated(ParamID id, const IParamBlock2& block);

// The axis-aligned box around the eight corners of in, transformed.
Box3 TransformBox(const Matrix3& transform, const Box3& in);

// A duration for the user: "2d 3h", "1h 2m", "2m 5s" or "42.3s"; "-" for
// a value that is not finite or outside what whole seconds can count.
// Writes at most size bytes into buffer, terminated; answers the length
// of the whole text.
int FormatDuration(char* buffer, size_t size, float seconds);

// A length in the host's system units, as the host shows it.
std::wstring FormatUnits(float length);

// The host's active viewport.
ViewExp* GetActiveViewExp();

// The renderer the plug-in works with, and the export of its module that
// answers its progress callback.
constexpr Class_ID kGlimraRendererClassID(0x73BAB286, 0x77F8FD0C);
constexpr char kProgressCallbackExport[] = "_ZN11GlimraUtils25getGlimraProgressCallbackEv";

// The progress callback of that renderer when it is the core's current
// one: asked of its module once and kept once found; null while another
// renderer is current (the kept one stays for later), or when the renderer's
// class or the export is missing.
GlimraUtils::ProgressCallback* GetRendererProgressCallback(Interface& core);
