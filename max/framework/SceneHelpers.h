#pragma once

#include <cstddef>

#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;
class Interface;

// A node filter: a pair of words.
//   (kFilterByInterface, id): the base object answers interface id;
//   (kFilterBySuperClass, id): the base object's super class is id;
//   any other pair: the base object's class id is the pair.
struct NodeFilter {
    ULONG w0, w1;
};
constexpr ULONG kFilterByInterface = 0x4567FCA5;
constexpr ULONG kFilterBySuperClass = 0x00ABA5ED;

// The scene's nodes, depth first, each before its children: every node,
// the root included, without a filter; with one, the nodes whose object
// matches it. The table is emptied first.
void CollectSceneNodes(Interface& core, Tab<INode*>& nodes, const NodeFilter* filter);

// The axis-aligned box around the eight corners of in, transformed.
Box3 TransformBox(const Matrix3& transform, const Box3& in);

// A duration for the user: "2d 3h", "1h 2m", "2m 5s" or "42.3s"; "-" for
// a value that is not finite or outside what whole seconds can count.
// Writes at most size bytes into buffer, terminated; answers the length
// of the whole text.
int FormatDuration(char* buffer, size_t size, float seconds);
