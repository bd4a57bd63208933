// The parts' meshes of an XCAF document and their colours.
#include "PartMeshes.h"

#include <Quantity_ColorRGBA.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "HostFiles.h"
#include "Tessellate.h"

namespace vlx::import {
namespace {

constexpr std::size_t kMaxShown = 200;  // bytes of a message of Open CASCADE shown

// A name for a reason: quoted, control characters as '?', cut short at a whole character.
std::string Quoted(const std::string& text) {
  constexpr std::size_t kShown = 48;
  std::string shown = vlx::host::files::CutUtf8(text, kShown);
  const bool cut = shown.size() < text.size();
  for (char& c : shown)
    if (std::iscntrl(static_cast<unsigned char>(c))) c = '?';
  return '"' + shown + (cut ? "...\"" : "\"");
}

// Text of Open CASCADE for a message: printable ASCII only, cut short.
std::string Printable(const char* text) {
  std::string shown;
  for (const char* at = text ? text : ""; *at != '\0'; ++at) {
    if (shown.size() == kMaxShown) return shown + "...";
    const auto c = static_cast<unsigned char>(*at);
    shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  return shown;
}

// The part's colour in XCAF (of its surfaces, else its own), else the first one of its
// sub-shapes; false when it has none.
bool ColourOf(const Handle(XCAFDoc_ColorTool)& colours, const Handle(XCAFDoc_ShapeTool)& shapes,
              const TDF_Label& part, std::array<float, 4>& colour) {
  Quantity_ColorRGBA found;
  bool has = colours->GetColor(part, XCAFDoc_ColorSurf, found) || colours->GetColor(part, XCAFDoc_ColorGen, found);
  if (!has) {
    TDF_LabelSequence subShapes;
    shapes->GetSubShapes(part, subShapes);
    for (const TDF_Label& sub : subShapes)
      if ((has = colours->GetColor(sub, XCAFDoc_ColorSurf, found) || colours->GetColor(sub, XCAFDoc_ColorGen, found)))
        break;
  }
  if (!has) return false;
  // Open CASCADE keeps colours in linear RGB, as glTF's base colour is.
  const Quantity_Color& rgb = found.GetRGB();
  colour = {static_cast<float>(std::clamp(rgb.Red(), 0.0, 1.0)), static_cast<float>(std::clamp(rgb.Green(), 0.0, 1.0)),
            static_cast<float>(std::clamp(rgb.Blue(), 0.0, 1.0)), std::clamp(found.Alpha(), 0.0f, 1.0f)};
  return true;
}

}  // namespace

void TessellateParts(const Handle(TDocStd_Document)& document, const Handle(XCAFDoc_ShapeTool)& shapes,
                     const std::vector<TDF_Label>& labels, const Options& options, Assembly& assembly) {
  const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  // The reader gives lengths in the document's unit: millimetres unless it says otherwise.
  Standard_Real metres = 1e-3;
  if (!XCAFDoc_DocumentTool::GetLengthUnit(document, metres) || !(metres > 0)) metres = 1e-3;
  Tessellation tessellation;
  tessellation.metresPerUnit = metres;
  tessellation.linearDeflection = options.linearDeflection * 1e-3 / metres;
  tessellation.angularDeflection = options.angularDeflection;
  std::size_t parts = 0;
  for (const Reference& reference : assembly.references) parts += reference.assembly ? 0 : 1;
  assembly.meshes.assign(assembly.references.size(), {});
  std::size_t vertices = 0;
  std::size_t triangles = 0;
  std::size_t done = 0;
  std::size_t warned = 0;
  const auto warn = [&](const std::string& line) {
    if (warned++ < kMaxWarnings) assembly.warnings.push_back(line);
  };
  for (std::size_t i = 0; i < assembly.references.size(); ++i) {
    const Reference& reference = assembly.references[i];
    if (reference.assembly) continue;
    const std::string part = "the part " + Quoted(reference.partNumber);
    tessellation.maxVertices = std::min(kMaxPartVertices, kMaxVertices - vertices);
    tessellation.maxTriangles = std::min(kMaxPartTriangles, kMaxTriangles - triangles);
    std::string reason;
    std::string partly;
    vlx::shapes::Mesh mesh = Tessellate(XCAFDoc_ShapeTool::GetShape(labels[i]), tessellation, reason, partly);
    if (mesh.Triangles() == 0) {
      warn(part + " has no shape representation: " + Printable(reason.c_str()));
    } else {
      if (!partly.empty()) warn(part + ": " + partly);
      ColourOf(colours, shapes, labels[i], mesh.colour);
      vertices += mesh.Vertices();
      triangles += mesh.Triangles();
      assembly.meshes[i] = std::move(mesh);
    }
    if (options.progress)
      options.progress({Progress::Stage::Tessellating, static_cast<double>(++done) / static_cast<double>(parts)});
  }
  if (warned > kMaxWarnings)
    assembly.warnings.push_back("and " + std::to_string(warned - kMaxWarnings) + " more warnings of parts' meshes");
}

}  // namespace vlx::import
