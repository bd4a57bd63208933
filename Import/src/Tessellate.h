// The triangle mesh of a part's shape: Open CASCADE's mesher (BRepMesh_IncrementalMesh)
// at the import's linear and angular deflection, its faces' triangulations gathered into
// one mesh in the part's frame, in metres, grouped by the faces' colours. It runs in the
// reader's child process.
#pragma once

#include <TopoDS_Shape.hxx>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "VLXShapes.h"

namespace vlx::import {

struct Tessellation {
  double linearDeflection = 0.5;   // in the shape's length unit
  double angularDeflection = 0.5;  // radians
  double metresPerUnit = 1e-3;     // the shape's length unit in metres
  std::size_t maxVertices = 0;     // at most, in the mesh
  std::size_t maxTriangles = 0;
  bool parallel = false;           // the mesher meshes the shape's faces in parallel
};

using Colour = std::array<float, 4>;  // linear RGBA, each within 0 and 1

// The colours of a shape: its own, and those of shapes inside it (faces, shells, solids,
// compounds), each found in it by its TShape whatever its location. A face takes its own
// colour, else that of the smallest shape around it that has one (a shell's before a
// solid's before a compound's; of two of one kind the later), else the shape's own.
struct Colouring {
  Colour own = vlx::shapes::kDefaultColour;
  std::vector<std::pair<TopoDS_Shape, Colour>> inside;
};

// The mesh of shape: each face's triangles placed by the face's location, those of a
// reversed face (or of a mirroring location) turned over so that every triangle winds
// counter-clockwise seen from outside, and a normal per vertex averaged from its face's
// triangles by their areas. Its triangles are in a group a colour of its faces (in the
// order the colours first come, none for one colour), at most kMaxGroups: the faces of
// colours past those take the nearest of them, which is a warning. Empty with the reason
// when the shape has no face, none of its faces tessellates or the mesh would pass the
// limits; some faces that do not tessellate leave the rest, which is a warning.
vlx::shapes::Mesh Tessellate(const TopoDS_Shape& shape, const Tessellation& tessellation, const Colouring& colouring,
                             std::string& reason, std::vector<std::string>& warnings);
// The same in one colour, the default, its warning (if any) in partly.
vlx::shapes::Mesh Tessellate(const TopoDS_Shape& shape, const Tessellation& tessellation, std::string& reason,
                             std::string& partly);

}  // namespace vlx::import
