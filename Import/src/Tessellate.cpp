// A part's mesh from Open CASCADE's triangulations of its faces.
#include "Tessellate.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <cmath>
#include <cstdint>
#include <gp_Trsf.hxx>
#include <gp_XYZ.hxx>
#include <utility>
#include <vector>

namespace vlx::import {
namespace {

// Below this length (squared) a summed normal has no direction.
constexpr double kNoDirection = 1e-300;

void AddNormal(std::vector<float>& normals, const gp_XYZ& normal) {
  const gp_XYZ unit = normal / std::sqrt(normal.SquareModulus());
  normals.push_back(static_cast<float>(unit.X()));
  normals.push_back(static_cast<float>(unit.Y()));
  normals.push_back(static_cast<float>(unit.Z()));
}

// Appends the face's triangles to mesh; false when it has none.
bool AddFace(const TopoDS_Face& face, const Tessellation& tessellation, vlx::shapes::Mesh& mesh, std::string& reason) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation)& triangulation = BRep_Tool::Triangulation(face, location);
  if (triangulation.IsNull() || triangulation->NbTriangles() == 0 || triangulation->NbNodes() < 3) return false;
  const auto nodes = static_cast<std::size_t>(triangulation->NbNodes());
  const auto triangles = static_cast<std::size_t>(triangulation->NbTriangles());
  if (mesh.Vertices() + nodes > tessellation.maxVertices) {
    reason = "its mesh would have more than " + std::to_string(tessellation.maxVertices) + " vertices";
    return false;
  }
  if (mesh.Triangles() + triangles > tessellation.maxTriangles) {
    reason = "its mesh would have more than " + std::to_string(tessellation.maxTriangles) + " triangles";
    return false;
  }
  const gp_Trsf trsf = location.Transformation();
  // Seen from outside a face's triangles wind counter-clockwise about its surface's
  // normal; a reversed face's outside is the other side, and a mirror turns them over.
  const bool turn = (face.Orientation() == TopAbs_REVERSED) != trsf.IsNegative();

  // The points as they are kept (single-precision metres), from which the triangles'
  // areas are found: a triangle without area in them has no side and is left out.
  std::vector<gp_XYZ> points(nodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    gp_XYZ point = triangulation->Node(static_cast<int>(i + 1)).XYZ();
    trsf.Transforms(point);
    point *= tessellation.metresPerUnit;
    points[i].SetCoord(static_cast<float>(point.X()), static_cast<float>(point.Y()), static_cast<float>(point.Z()));
  }
  // Each vertex's normal: the sum of its triangles' normals, each as long as its area.
  std::vector<gp_XYZ> sums(nodes, gp_XYZ(0, 0, 0));
  gp_XYZ whole(0, 0, 0);
  const auto first = static_cast<std::uint32_t>(mesh.Vertices());
  for (std::size_t t = 1; t <= triangles; ++t) {
    int corner[3];
    triangulation->Triangle(static_cast<int>(t)).Get(corner[0], corner[1], corner[2]);
    if (turn) std::swap(corner[1], corner[2]);
    bool inside = true;
    for (int& c : corner) {
      inside = inside && c >= 1 && static_cast<std::size_t>(c) <= nodes;
      --c;
    }
    if (!inside) continue;
    const gp_XYZ& a = points[static_cast<std::size_t>(corner[0])];
    const gp_XYZ normal =
        (points[static_cast<std::size_t>(corner[1])] - a) ^ (points[static_cast<std::size_t>(corner[2])] - a);
    if (normal.SquareModulus() == 0) continue;
    whole += normal;
    for (const int c : corner) {
      sums[static_cast<std::size_t>(c)] += normal;
      mesh.indices.push_back(first + static_cast<std::uint32_t>(c));
    }
  }
  const gp_XYZ fallback = whole.SquareModulus() > kNoDirection ? whole : gp_XYZ(0, 0, 1);
  for (std::size_t i = 0; i < nodes; ++i) {
    for (const double value : {points[i].X(), points[i].Y(), points[i].Z()})
      mesh.positions.push_back(static_cast<float>(value));
    AddNormal(mesh.normals, sums[i].SquareModulus() > kNoDirection ? sums[i] : fallback);
  }
  return true;
}

}  // namespace

vlx::shapes::Mesh Tessellate(const TopoDS_Shape& shape, const Tessellation& tessellation, std::string& reason,
                             std::string& partly) {
  reason.clear();
  partly.clear();
  std::size_t faces = 0;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) ++faces;
  if (faces == 0) {
    reason = "it has no faces";
    return {};
  }
  vlx::shapes::Mesh mesh;
  std::size_t failed = 0;
  try {
    // A triangulation the shape brought along is made again at the deflection asked for.
    BRepTools::Clean(shape);
    const BRepMesh_IncrementalMesh mesher(shape, tessellation.linearDeflection, Standard_False,
                                          tessellation.angularDeflection, Standard_False);
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
      if (AddFace(TopoDS::Face(it.Current()), tessellation, mesh, reason)) continue;
      if (!reason.empty()) return {};
      ++failed;
    }
  } catch (const Standard_Failure& failure) {
    const char* message = failure.GetMessageString();
    reason =
        std::string("its tessellation failed (Open CASCADE: ") + (message && *message ? message : "no message") + ")";
    return {};
  }
  if (mesh.Triangles() == 0) {
    reason = faces == 1 ? "its face did not tessellate" : "none of its " + std::to_string(faces) + " faces tessellated";
    return {};
  }
  if (failed != 0) partly = std::to_string(failed) + " of its " + std::to_string(faces) + " faces did not tessellate";
  return mesh;
}

}  // namespace vlx::import
