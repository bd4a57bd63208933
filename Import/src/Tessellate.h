// The triangle mesh of a part's shape: Open CASCADE's mesher (BRepMesh_IncrementalMesh)
// at the import's linear and angular deflection, its faces' triangulations gathered into
// one mesh in the part's frame, in metres. It runs in the reader's child process.
#pragma once

#include <TopoDS_Shape.hxx>
#include <cstddef>
#include <string>

#include "VLXShapes.h"

namespace vlx::import {

struct Tessellation {
  double linearDeflection = 0.5;   // in the shape's length unit
  double angularDeflection = 0.5;  // radians
  double metresPerUnit = 1e-3;     // the shape's length unit in metres
  std::size_t maxVertices = 0;     // at most, in the mesh
  std::size_t maxTriangles = 0;
};

// The mesh of shape: each face's triangles placed by the face's location, those of a
// reversed face (or of a mirroring location) turned over so that every triangle winds
// counter-clockwise seen from outside, and a normal per vertex averaged from its face's
// triangles by their areas. Empty with the reason when the shape has no face, none of its
// faces tessellates or the mesh would pass the limits; some faces that do not tessellate
// leave the rest, with the reason told in `partly`.
vlx::shapes::Mesh Tessellate(const TopoDS_Shape& shape, const Tessellation& tessellation, std::string& reason,
                             std::string& partly);

}  // namespace vlx::import
