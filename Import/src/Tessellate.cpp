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
#include <TopoDS_TShape.hxx>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gp_Trsf.hxx>
#include <gp_XYZ.hxx>
#include <unordered_map>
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

// Appends the face's vertices to mesh and its triangles to indices (of mesh's vertices);
// false when it has none.
bool AddFace(const TopoDS_Face& face, const Tessellation& tessellation, vlx::shapes::Mesh& mesh,
             std::vector<std::uint32_t>& indices, std::size_t& triangleCount, std::string& reason) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation)& triangulation = BRep_Tool::Triangulation(face, location);
  if (triangulation.IsNull() || triangulation->NbTriangles() == 0 || triangulation->NbNodes() < 3) return false;
  const auto nodes = static_cast<std::size_t>(triangulation->NbNodes());
  const auto triangles = static_cast<std::size_t>(triangulation->NbTriangles());
  if (mesh.Vertices() + nodes > tessellation.maxVertices) {
    reason = "its mesh would have more than " + std::to_string(tessellation.maxVertices) + " vertices";
    return false;
  }
  if (triangleCount + triangles > tessellation.maxTriangles) {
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
    const auto kept = [](double value) { return static_cast<double>(static_cast<float>(value)); };
    points[i].SetCoord(kept(point.X()), kept(point.Y()), kept(point.Z()));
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
      indices.push_back(first + static_cast<std::uint32_t>(c));
    }
    ++triangleCount;
  }
  const gp_XYZ fallback = whole.SquareModulus() > kNoDirection ? whole : gp_XYZ(0, 0, 1);
  for (std::size_t i = 0; i < nodes; ++i) {
    for (const double value : {points[i].X(), points[i].Y(), points[i].Z()})
      mesh.positions.push_back(static_cast<float>(value));
    AddNormal(mesh.normals, sums[i].SquareModulus() > kNoDirection ? sums[i] : fallback);
  }
  return true;
}

// Each face's colour as the colouring gives it, by the face's TShape.
class FaceColours {
 public:
  explicit FaceColours(const Colouring& colouring) : own_(colouring.own) {
    // The larger shapes first, so that the smaller ones inside them take their faces
    // after them; of shapes of one kind, in the colouring's order.
    std::vector<const std::pair<TopoDS_Shape, Colour>*> inside;
    for (const auto& entry : colouring.inside)
      if (!entry.first.IsNull()) inside.push_back(&entry);
    std::stable_sort(inside.begin(), inside.end(),
                     [](const auto* a, const auto* b) { return a->first.ShapeType() < b->first.ShapeType(); });
    for (const auto* entry : inside) {
      if (entry->first.ShapeType() == TopAbs_FACE) {
        faces_[entry->first.TShape().get()] = entry->second;
        continue;
      }
      for (TopExp_Explorer it(entry->first, TopAbs_FACE); it.More(); it.Next())
        faces_[it.Current().TShape().get()] = entry->second;
    }
  }
  const Colour& Of(const TopoDS_Shape& face) const {
    const auto found = faces_.find(face.TShape().get());
    return found == faces_.end() ? own_ : found->second;
  }

 private:
  Colour own_;
  std::unordered_map<const TopoDS_TShape*, Colour> faces_;
};

double Distance(const Colour& a, const Colour& b) {
  double sum = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return sum;
}

// A colour's triangles (indices into the mesh's vertices).
struct Run {
  Colour colour;
  std::vector<std::uint32_t> indices;
};

// The runs into mesh: at most kMaxGroups, those past it joined to the nearest of them
// (a warning); one run is the mesh's colour, more are its groups.
void Gather(std::vector<Run>& runs, vlx::shapes::Mesh& mesh, std::vector<std::string>& warnings) {
  std::erase_if(runs, [](const Run& run) { return run.indices.empty(); });
  if (runs.size() > vlx::shapes::kMaxGroups) {
    warnings.push_back("its faces have " + std::to_string(runs.size()) + " colours, more than " +
                       std::to_string(vlx::shapes::kMaxGroups) + ": the faces of those past the " +
                       std::to_string(vlx::shapes::kMaxGroups) + "th take the nearest of them");
    for (std::size_t r = vlx::shapes::kMaxGroups; r < runs.size(); ++r) {
      std::size_t nearest = 0;
      for (std::size_t k = 1; k < vlx::shapes::kMaxGroups; ++k)
        if (Distance(runs[k].colour, runs[r].colour) < Distance(runs[nearest].colour, runs[r].colour)) nearest = k;
      runs[nearest].indices.insert(runs[nearest].indices.end(), runs[r].indices.begin(), runs[r].indices.end());
    }
    runs.resize(vlx::shapes::kMaxGroups);
  }
  std::size_t total = 0;
  for (const Run& run : runs) total += run.indices.size();
  mesh.indices.reserve(total);
  for (const Run& run : runs) {
    mesh.indices.insert(mesh.indices.end(), run.indices.begin(), run.indices.end());
    if (runs.size() > 1) mesh.groups.push_back(vlx::shapes::Group{run.indices.size() / 3, run.colour});
  }
  if (!runs.empty()) mesh.colour = runs.front().colour;
}

}  // namespace

vlx::shapes::Mesh Tessellate(const TopoDS_Shape& shape, const Tessellation& tessellation, const Colouring& colouring,
                             std::string& reason, std::vector<std::string>& warnings) {
  reason.clear();
  std::size_t faces = 0;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) ++faces;
  if (faces == 0) {
    reason = "it has no faces";
    return {};
  }
  vlx::shapes::Mesh mesh;
  std::size_t failed = 0;
  std::size_t triangles = 0;
  std::vector<Run> runs;
  try {
    const FaceColours colours(colouring);
    // A triangulation the shape brought along is made again at the deflection asked for.
    BRepTools::Clean(shape);
    const BRepMesh_IncrementalMesh mesher(shape, tessellation.linearDeflection, Standard_False,
                                          tessellation.angularDeflection, tessellation.parallel);
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
      const Colour& colour = colours.Of(it.Current());
      auto run = std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.colour == colour; });
      if (run == runs.end()) run = runs.insert(runs.end(), Run{colour, {}});
      if (AddFace(TopoDS::Face(it.Current()), tessellation, mesh, run->indices, triangles, reason)) continue;
      if (!reason.empty()) return {};
      ++failed;
    }
  } catch (const Standard_Failure& failure) {
    const char* message = failure.GetMessageString();
    reason =
        std::string("its tessellation failed (Open CASCADE: ") + (message && *message ? message : "no message") + ")";
    return {};
  }
  if (triangles == 0) {
    reason = faces == 1 ? "its face did not tessellate" : "none of its " + std::to_string(faces) + " faces tessellated";
    return {};
  }
  if (failed != 0)
    warnings.push_back(std::to_string(failed) + " of its " + std::to_string(faces) + " faces did not tessellate");
  Gather(runs, mesh, warnings);
  return mesh;
}

vlx::shapes::Mesh Tessellate(const TopoDS_Shape& shape, const Tessellation& tessellation, std::string& reason,
                             std::string& partly) {
  std::vector<std::string> warnings;
  vlx::shapes::Mesh mesh = Tessellate(shape, tessellation, Colouring{}, reason, warnings);
  partly.clear();
  for (const std::string& warning : warnings) partly += (partly.empty() ? "" : "; ") + warning;
  return mesh;
}

}  // namespace vlx::import
