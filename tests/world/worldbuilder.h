// Test helper: builds octree worlds from a compact text description, for the
// octree, physics, editor and renderer tests.
//
// The world tests compile it in; another test folder adds it in its libs.cmake:
//   target_sources(test_NAME PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
// and includes "tests/world/worldbuilder.h". The world is global state: every
// test starts with "world ..." (or newworld) before it looks at the tree.
//
// The language: one command per line or separated by ';'; '#' starts a
// comment running to the end of the line; words are separated by blanks.
// Numbers are decimal, or hexadecimal with 0x.
//
//   world SCALE [solid|empty]
//       A new world of edge 1 << SCALE (SCALE 1..16) whose 8 root nodes are
//       solid or (by default) empty leaves. Frees the previous tree; no split
//       is made for large worlds.
//
//   node X Y Z SIZE ATTR...
//       Selects the node of edge SIZE (a power of two, at most half the world)
//       whose origin is (X, Y, Z) (multiples of SIZE), splitting coarser leaves
//       on the way so that they keep their shape. Then applies each attribute in
//       order:
//         solid | empty        all three face words 0x80808080 / 0
//         faces WX WY WZ       the three face words (give them in hex)
//         edge I BYTE          edge byte I (0..11): low nibble start, high nibble end
//         corner K X Y Z       moves corner K (0..7, cubecorners order) to (X, Y, Z), each 0..8
//         push O D             face O pushed in by D eighths (0..8): its four
//                              corners get depth D (side 0) or 8 - D (side 1)
//         mat M[+M...]         material: air water lava glass noclip alpha
//                              or a number; parts joined with '+' are or'ed
//         tex O V | texall V   vslot of face O / of every face
//         vis BYTE             the visibility byte
//         split                8 children of the node's shape
//       An attribute that changes the shape first frees the node's children.
//
// Example: a world of 1024 with a half-height water-filled glass box:
//   world 10; node 0 0 0 64 solid; node 64 0 0 64 push 5 4 mat glass+alpha
#pragma once

#include "engine/world/world.h"

#include <string>

// A new world of edge 1 << scale with solid or empty root leaves.
void newworld(int scale, bool solid = false);
// The node of edge size at (x, y, z), split out of coarser leaves as needed.
cube &worldnode(int x, int y, int z, int size);
// Runs a description; on a malformed command returns false with a message
// naming the line (commands before it stay applied).
bool buildworld(const char *text, std::string *error = nullptr);
// Parses a material expression such as "water+alpha"; -1 when unknown.
int parsematerial(const std::string &text);
// A short text of a node for failure messages: words, material and children.
std::string describenode(const cube &c);
// The whole tree in the description language: "world SCALE", then one "node"
// line per leaf in walk order (children in index order), with its shape
// (solid, empty or faces), then mat and tex when they differ from the default.
// Building the text again gives the same tree.
std::string dumpworld();
