/*
 * Builds assemblies in an XCAF document, writes them as STEP, and reads STEP files back through
 * Open CASCADE into plain trees of Node that can be printed as text or measured. Builder keeps one
 * open document: Part and Assembly create definitions, Add places one in another by their labels,
 * and Write comes after these. On the way back, Read hands over an open document, Walk turns its
 * assemblies into Nodes, and Close releases it. Builder and Read both silence the process-wide
 * messenger first.
 */
#include "XcafAssembly.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRep_Builder.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <utf8.h>

#include <cstdio>
#include <map>
#include <set>

namespace vlx::xcaf {
namespace {

// Open CASCADE's messages to standard output would drown the test's own.
void Quiet() { Message::DefaultMessenger()->ChangePrinters().Clear(); }

// An empty string where the label has no name. Length() counts UTF-16 units, not characters, so a
// character beyond the basic plane is passed on as its two surrogates.
std::string NameOf(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  const TCollection_ExtendedString& text = name->Get();
  const auto* units = reinterpret_cast<const char16_t*>(text.ToExtString());
  std::string out;
  utf8::utf16to8(units, units + text.Length(), std::back_inserter(out));
  return out;
}

// The label is a definition, not an occurrence, so only the part number and children are filled
// here; name, component flag and position belong to the use and are set by the caller, one level
// up.
Node WalkOccurrence(const Handle(XCAFDoc_ShapeTool)& shapes, const TDF_Label& label, bool components) {
  Node node;
  node.partNumber = NameOf(label);
  if (!shapes->IsAssembly(label)) return node;
  TDF_LabelSequence parts;
  // Direct components only (false): the recursion below reaches the deeper levels.
  shapes->GetComponents(label, parts, false);
  // Collected before any name is made up, so that a generated name also avoids one given further
  // on. Unnamed, "BOLT.2", unnamed become BOLT.1, BOLT.2, BOLT.3: the last tries serial 2, finds
  // it taken and moves on.
  std::set<std::string> given;
  for (const TDF_Label& component : parts) given.insert(NameOf(component));
  std::map<std::string, int> serials;
  for (const TDF_Label& component : parts) {
    TDF_Label referred;
    shapes->GetReferredShape(component, referred);
    Node child = WalkOccurrence(shapes, referred, components);
    child.name = NameOf(component);
    if (child.name.empty()) {
      do child.name = child.partNumber + '.' + std::to_string(++serials[child.partNumber]);
      while (given.count(child.name));
      given.insert(child.name);
    }
    // Set for sub-assemblies alone: a part stays false even when components are asked for.
    child.component = components && shapes->IsAssembly(referred);
    // The placement in the direct father, not accumulated from the root.
    child.position = PositionOf(XCAFDoc_ShapeTool::GetLocation(component).Transformation());
    node.children.push_back(std::move(child));
  }
  return node;
}

// A root is written without a placement, as nothing places it. Deeper nodes are indented two
// spaces a level.
void AppendText(std::string& out, const Node& node, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += node.name + " [" + node.partNumber + "]" + (node.component ? " component" : "");
  if (depth > 0) {
    out += " at";
    for (const double v : node.position) {
      char number[32];
      // 17 significant digits tell any two different doubles apart. The longest result, such as a
      // negative number with a three-digit exponent, takes 25 characters and the terminator,
      // within the 32.
      std::snprintf(number, sizeof number, " %.17g", v);
      out += number;
    }
  }
  out += '\n';
  for (const Node& child : node.children) AppendText(out, child, depth + 1);
}

}  // namespace

std::string Text(const std::vector<Node>& roots) {
  std::string out;
  for (const Node& root : roots) AppendText(out, root, 0);
  return out;
}

Position PositionOf(const gp_Trsf& trsf) {
  // Not read from the matrix as the import reads it, but found from what the placement
  // does: the images of the unit axes are the rotation's columns, the image of the
  // origin is the translation.
  Position position{};
  const gp_Vec axes[] = {gp_Vec(1, 0, 0), gp_Vec(0, 1, 0), gp_Vec(0, 0, 1)};
  std::size_t at = 0;
  for (const gp_Vec& axis : axes) {
    // A vector is turned but not translated, unlike the point below. A quarter turn about z moved
    // by (100, 0, 0) gives 0 1 0, -1 0 0, 0 0 1, then 100 0 0.
    const gp_Vec image = axis.Transformed(trsf);
    for (const double value : {image.X(), image.Y(), image.Z()}) position[at++] = value;
  }
  const gp_Pnt origin = gp_Pnt(0, 0, 0).Transformed(trsf);
  for (const double value : {origin.X(), origin.Y(), origin.Z()}) position[at++] = value;
  return position;
}

Builder::Builder() {
  Quiet();
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document_);
}

// The application is shared and outlives the builder, so the document is closed explicitly.
Builder::~Builder() { Close(document_); }

TDF_Label Builder::Part(const std::string& name, double dx, double dy, double dz) {
  const TDF_Label label =
      XCAFDoc_DocumentTool::ShapeTool(document_->Main())->AddShape(BRepPrimAPI_MakeBox(dx, dy, dz).Shape(), false);
  // The true reads the name as UTF-8; otherwise each byte of a non-ASCII character would become a
  // character of its own.
  TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
  return label;
}

TDF_Label Builder::Part(const std::string& name, const TopoDS_Shape& shape) {
  // With false, a compound stays a single part instead of being split into an assembly.
  const TDF_Label label = XCAFDoc_DocumentTool::ShapeTool(document_->Main())->AddShape(shape, false);
  TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
  return label;
}

void Builder::Colour(const TDF_Label& part, double red, double green, double blue) {
  XCAFDoc_DocumentTool::ColorTool(document_->Main())
      ->SetColor(part, Quantity_Color(red, green, blue, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
}

TDF_Label Builder::Assembly(const std::string& name) {
  const TDF_Label label = XCAFDoc_DocumentTool::ShapeTool(document_->Main())->NewShape();
  TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
  return label;
}

// The returned label is the occurrence, not the definition, which further calls can place again.
// An empty name sets none here.
TDF_Label Builder::Add(const TDF_Label& assembly, const TDF_Label& reference, const gp_Trsf& placement,
                       const std::string& name) {
  const TDF_Label label =
      XCAFDoc_DocumentTool::ShapeTool(document_->Main())->AddComponent(assembly, reference, TopLoc_Location(placement));
  if (!name.empty()) TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
  return label;
}

// The label is null, and nothing is coloured, when the shape is not found inside the part; the
// caller has to check it.
TDF_Label Builder::ColourInside(const TDF_Label& part, const TopoDS_Shape& inside, double red, double green,
                                double blue) {
  const TDF_Label label = XCAFDoc_DocumentTool::ShapeTool(document_->Main())->AddSubShape(part, inside);
  if (!label.IsNull()) Colour(label, red, green, blue);
  return label;
}

TDF_Label Builder::PartOfSolids(const std::string& name, const TopoDS_Shape& compound) {
  // With true, a compound becomes an assembly whose members are its components, unlike in Part.
  const TDF_Label label = XCAFDoc_DocumentTool::ShapeTool(document_->Main())->AddShape(compound, true);
  TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
  return label;
}

bool Builder::Write(const std::filesystem::path& path, std::string& why) {
  // Adding components does not rebuild the assemblies' own compounds; this brings them up to date
  // before the transfer.
  XCAFDoc_DocumentTool::ShapeTool(document_->Main())->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetNameMode(true);
  if (!writer.Transfer(document_, STEPControl_AsIs)) {
    why = "the writer's transfer failed";
    return false;
  }
  if (writer.Write(path.c_str()) != IFSelect_RetDone) {
    why = "the writer cannot write " + path.string();
    return false;
  }
  return true;
}

// Two edges run from (0, 0, 0) to (10, 0, 0) and back, sharing both vertices: the wire closes but
// encloses nothing.
TopoDS_Shape FaceWithoutArea() {
  const TopoDS_Vertex from = BRepBuilderAPI_MakeVertex(gp_Pnt(0, 0, 0));
  const TopoDS_Vertex to = BRepBuilderAPI_MakeVertex(gp_Pnt(10, 0, 0));
  BRepBuilderAPI_MakeWire wire(BRepBuilderAPI_MakeEdge(from, to), BRepBuilderAPI_MakeEdge(to, from));
  return BRepBuilderAPI_MakeFace(gp_Pln(), wire.Wire()).Face();
}

// The extra face lies along the box's edge on x, from 0 to 10, so it leaves the bounds alone as
// long as dx is at least 10.
TopoDS_Shape BoxWithAFaceWithoutArea(double dx, double dy, double dz) {
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  builder.Add(compound, BRepPrimAPI_MakeBox(dx, dy, dz).Shape());
  builder.Add(compound, FaceWithoutArea());
  return compound;
}

// On success the caller owns an open document and must Close it; on failure the handle is null and
// why is set.
Handle(TDocStd_Document) Read(const std::filesystem::path& path, std::string& why) {
  Quiet();
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  // Layers are not compared, and their graph nodes hold each other: Open CASCADE never
  // frees them.
  reader.SetLayerMode(false);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
    why = "the reader refuses " + path.string();
    return {};
  }
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  if (!reader.Transfer(document)) {
    why = "the reader's transfer failed";
    // The document is already open in the application, so dropping the handle would not be enough.
    Close(document);
    return {};
  }
  return document;
}

// Accepts a null or already closed document, and nulls the caller's handle, so a second call does
// nothing.
void Close(Handle(TDocStd_Document)& document) {
  if (!document.IsNull() && document->IsOpened()) document->Close();
  document.Nullify();
}

// On failure min and max keep their values.
bool ExactBox(const std::filesystem::path& path, std::array<double, 3>& min, std::array<double, 3>& max,
              std::string& why) {
  Handle(TDocStd_Document) step = Read(path, why);
  if (step.IsNull()) return false;
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(step->Main());
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  Bnd_Box exact;
  exact.SetGap(0);
  // Measured on the exact geometry: neither triangulation nor shape tolerances may widen the box.
  for (const TDF_Label& label : free) BRepBndLib::AddOptimal(XCAFDoc_ShapeTool::GetShape(label), exact, false, false);
  Close(step);
  // Asked first because Get throws on a void box.
  if (exact.IsVoid()) {
    why = path.string() + " holds no geometry";
    return false;
  }
  exact.Get(min[0], min[1], min[2], max[0], max[1], max[2]);
  return true;
}

// Roots are the assemblies that no other uses; a part standing alone is skipped, so a file of
// parts only gives an empty list.
std::vector<Node> Walk(const Handle(TDocStd_Document)& document, bool components) {
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  std::vector<Node> roots;
  for (const TDF_Label& label : free)
    if (shapes->IsAssembly(label)) roots.push_back(WalkOccurrence(shapes, label, components));
  return roots;
}

}  // namespace vlx::xcaf
