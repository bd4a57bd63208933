// Assemblies in XCAF documents, for the import's tests and benchmark: built by hand,
// written as STEP with Open CASCADE's writer, read back with its reader, and walked
// through XCAF itself into a tree of occurrences.
#pragma once

#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace vlx::xcaf {

using Position = std::array<double, 12>;

// An occurrence: its instance name, its reference's part number, whether it is a
// component of its father's file, its placement, and the occurrences inside it.
struct Node {
  std::string name;
  std::string partNumber;
  bool component = false;
  Position position{};
  std::vector<Node> children;
};

// One line per occurrence, indented by depth, positions with every digit.
std::string Text(const std::vector<Node>& roots);

// The rotation column by column, then the translation: the images of the unit axes and
// of the origin under trsf.
Position PositionOf(const gp_Trsf& trsf);

// An XCAF document being built.
class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  // A part: a box of those sizes, named.
  TDF_Label Part(const std::string& name, double dx = 10, double dy = 10, double dz = 10);
  // A part of any shape, named.
  TDF_Label Part(const std::string& name, const TopoDS_Shape& shape);
  // Gives a part its surfaces' colour (linear RGB, each within 0 and 1).
  void Colour(const TDF_Label& part, double red, double green, double blue);
  // An empty assembly, named.
  TDF_Label Assembly(const std::string& name);
  // An occurrence of reference in assembly; name empty: none given.
  TDF_Label Add(const TDF_Label& assembly, const TDF_Label& reference, const gp_Trsf& placement,
                const std::string& name = {});
  // Gives a shape inside a part (a face, a shell, a solid of its shape) a label under the
  // part's and that label its surfaces' colour (linear RGB); the label.
  TDF_Label ColourInside(const TDF_Label& part, const TopoDS_Shape& inside, double red, double green, double blue);
  // A part of several solids as XCAF makes one when told to: an assembly of a component
  // for each of the compound's shapes, named.
  TDF_Label PartOfSolids(const std::string& name, const TopoDS_Shape& compound);
  // The document built so far.
  const Handle(TDocStd_Document)& Document() const noexcept { return document_; }
  // Writes the document as STEP (AP214); false with why when it cannot.
  bool Write(const std::filesystem::path& path, std::string& why);

 private:
  Handle(TDocStd_Document) document_;
};

// Reads the STEP file into an XCAF document (names on); null with why when it cannot.
Handle(TDocStd_Document) Read(const std::filesystem::path& path, std::string& why);
void Close(Handle(TDocStd_Document)& document);

// Open CASCADE's box of the exact geometry of the file's free shapes (not of a
// triangulation, not enlarged by the shapes' tolerances, no gap), in the file's units:
// false with why when the file cannot be read or holds no geometry. The corners of a
// mesh of the shapes lie on their surfaces, so the mesh's box lies inside this one, at
// most the mesh's linear deflection inside.
bool ExactBox(const std::filesystem::path& path, std::array<double, 3>& min, std::array<double, 3>& max,
              std::string& why);

// A box of those sizes and, beside it, a face the mesher makes no triangle of: a plane's,
// bounded by a closed wire that runs along a line and back (no area). It is written to
// STEP and read back whole.
TopoDS_Shape BoxWithAFaceWithoutArea(double dx, double dy, double dz);
// That face alone.
TopoDS_Shape FaceWithoutArea();

// The trees of the document's free assemblies, through XCAF: free shapes, components,
// referred shapes, names, locations. An occurrence without a name is named as the host
// names it ("<partNumber>.<n>", the first n free among its siblings); with components,
// occurrences of assemblies are components.
std::vector<Node> Walk(const Handle(TDocStd_Document)& document, bool components);

}  // namespace vlx::xcaf
