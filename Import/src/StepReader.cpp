// The STEP reader: Open CASCADE's XDE reader into an XCAF document, and the assembly of
// that document as the import sees it (free assemblies, their components, the shapes
// they refer to, names and locations), with what of the file did not load. It runs in
// the reader's child process (StepProcess.cpp).
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <NCollection_DataMap.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepBasic_ProductDefinitionRelationship.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_UndefinedEntity.hxx>
#include <StepRepr_CharacterizedDefinition.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_ItemDefinedTransformation.hxx>
#include <StepRepr_MappedItem.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepRepr_PropertyDefinitionRepresentation.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_RepresentationContext.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <StepRepr_RepresentationMap.hxx>
#include <StepRepr_RepresentationRelationship.hxx>
#include <StepRepr_RepresentationRelationshipWithTransformation.hxx>
#include <StepRepr_RepresentedDefinition.hxx>
#include <StepRepr_ShapeRepresentationRelationship.hxx>
#include <StepRepr_Transformation.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_Face.hxx>
#include <StepShape_OrientedFace.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelMapHasher.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <TransferBRep.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Trsf.hxx>
#include <utf8.h>

#include "Assembly.h"
#include "MessageText.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "AssemblyMessage.h"
#include "ChildProcess.h"
#include "PartMeshes.h"
#include "ReaderModes.h"

namespace vlx::import {
namespace {

constexpr std::size_t kMaxNamed = 8;    // entities named in a reason

struct Refusal {
  std::string text;
};

// Open CASCADE's messages go to standard output by default: none while an import runs.
class QuietMessages {
 public:
  QuietMessages() : messenger_(Message::DefaultMessenger()) {
    saved_ = messenger_->Printers();
    messenger_->ChangePrinters().Clear();
  }
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;
  ~QuietMessages() { messenger_->ChangePrinters() = saved_; }

 private:
  Handle(Message_Messenger) messenger_;
  Message_SequenceOfPrinters saved_;
};

// The transfer's progress, passed on in steps of one per cent.
class Indicator final : public Message_ProgressIndicator {
 public:
  explicit Indicator(const std::function<void(const Progress&)>& progress) : progress_(progress) {}

 protected:
  void Show(const Message_ProgressScope&, const Standard_Boolean force) override {
    const double at = GetPosition();
    if (!force && at < shown_ + 0.01) return;
    shown_ = at;
    progress_({Progress::Stage::Transferring, std::clamp(at, 0.0, 1.0)});
  }

 private:
  const std::function<void(const Progress&)>& progress_;
  double shown_ = -1;
};

// A STEP exchange file begins with "ISO-10303-21;" and ends with "END-ISO-10303-21;":
// the first tells another file apart, the second a file cut short (which the parser
// would read up to the cut without a word).
void CheckFrame(const std::filesystem::path& step) {
  std::ifstream in(step, std::ios::binary);
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t begin = head.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos || head.compare(begin, 13, "ISO-10303-21;") != 0)
    throw Refusal{"is no STEP file (it does not begin with \"ISO-10303-21;\")"};
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  constexpr std::streamoff kTail = 4096;
  in.seekg(std::max<std::streamoff>(0, size - kTail));
  std::string tail(static_cast<std::size_t>(std::min(size, kTail)), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t end = tail.find_last_not_of(" \t\r\n");
  constexpr std::string_view kEnd = "END-ISO-10303-21;";
  if (end == std::string::npos || end + 1 < kEnd.size() || tail.compare(end + 1 - kEnd.size(), kEnd.size(), kEnd) != 0)
    throw Refusal{"is truncated or no complete STEP file (it does not end with \"END-ISO-10303-21;\")"};
}

// What is wrong with the ISO 10303-21 encodings of a string's content (its quotes doubled
// as in the file): "\X\hh" (ISO 8859-1), "\X2\" UTF-16 and "\X4\" UTF-32 hex up to
// "\X0\", each naming characters of Unicode other than NUL; null when nothing is. Other
// backslashes are left to the parser.
const char* MalformedEncoding(std::string_view text) {
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\\\\")) {
      at += 2;
    } else if (rest.starts_with("\\X\\")) {
      if (rest.size() < 5 || !hex(rest[3]) || !hex(rest[4])) return "\\X\\";
      at += 5;
    } else if (rest.starts_with("\\X2\\") || rest.starts_with("\\X4\\")) {
      const bool wide = rest[2] == '4';
      const std::size_t digits = wide ? 8 : 4;
      const std::size_t end = rest.find("\\X0\\", 4);
      if (end == std::string_view::npos || (end - 4) % digits != 0) return wide ? "\\X4\\" : "\\X2\\";
      std::u32string points;
      std::u16string units;
      for (std::size_t i = 4; i < end; i += digits) {
        std::uint32_t value = 0;
        for (std::size_t k = i; k < i + digits; ++k) {
          if (!hex(rest[k])) return wide ? "\\X4\\" : "\\X2\\";
          const auto digit = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(rest[k])));
          value = value * 16 + static_cast<std::uint32_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
        }
        if (value == 0) return wide ? "\\X4\\" : "\\X2\\";
        if (wide) points.push_back(value);
        else units.push_back(static_cast<char16_t>(value));
      }
      std::string out;
      try {
        if (wide)
          for (const char32_t point : points) utf8::append(point, std::back_inserter(out));
        else
          utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
      } catch (const utf8::exception&) {
        return wide ? "\\X4\\" : "\\X2\\";
      }
      at += end + 4;
    } else {
      ++at;
    }
  }
  return nullptr;
}

// The strings of the file whose encodings are malformed, by the label of their entity:
// the file read once, outside comments, strings bounded to kMaxText bytes.
std::vector<std::pair<int, const char*>> MalformedStrings(const std::filesystem::path& step) {
  std::vector<std::pair<int, const char*>> found;
  std::ifstream in(step, std::ios::binary);
  enum class At { Out, Slash, Comment, CommentStar, String, Quote } at = At::Out;
  std::string text;        // of the string being read
  bool tooLong = false;    // past kMaxText: not checked
  long long label = 0;     // of the entity being read
  long long number = -1;   // digits after a '#' outside strings, -1 when none
  bool inHeader = true;    // before "DATA;": no entities
  std::string word;        // letters outside strings, for "DATA"
  std::vector<char> chunk(std::size_t{1} << 20);
  const auto endString = [&] {
    if (!tooLong && !inHeader && found.size() <= kMaxWarnings)
      if (const char* what = MalformedEncoding(text)) found.emplace_back(static_cast<int>(label), what);
    text.clear();
    tooLong = false;
  };
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const auto size = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < size; ++i) {
      const char c = chunk[i];
      switch (at) {
        case At::Quote:
          if (c == '\'') {
            at = At::String;
            if (text.size() < kMaxText) text += c;
            break;
          }
          endString();
          at = At::Out;
          [[fallthrough]];
        case At::Out:
          if (c == '\'') {
            at = At::String;
          } else if (c == '/') {
            at = At::Slash;
          } else if (c == '#') {
            number = 0;
          } else if (number >= 0 && std::isdigit(static_cast<unsigned char>(c))) {
            number = std::min<long long>(number * 10 + (c - '0'), 1LL << 40);
          } else if (number >= 0 && c == '=') {
            label = number;
            number = -1;
          } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            number = -1;
            if (std::isalpha(static_cast<unsigned char>(c))) {
              if (word.size() < 8) word += c;
            } else {
              if (c == ';' && word == "DATA") inHeader = false;
              word.clear();
            }
          }
          break;
        case At::Slash: at = c == '*' ? At::Comment : At::Out; break;
        case At::Comment: at = c == '*' ? At::CommentStar : At::Comment; break;
        case At::CommentStar: at = c == '/' ? At::Out : (c == '*' ? At::CommentStar : At::Comment); break;
        case At::String:
          if (c == '\'') {
            at = At::Quote;
          } else if (text.size() < kMaxText) {
            text += c;
          } else {
            tooLong = true;
          }
          break;
      }
    }
  }
  if (at == At::Quote) endString();
  return found;
}

// The label's name in UTF-8; empty when it has none.
std::string NameOf(const TDF_Label& label, const std::string& what) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  const TCollection_ExtendedString& text = name->Get();
  const auto* units = reinterpret_cast<const char16_t*>(text.ToExtString());
  const auto length = static_cast<std::size_t>(text.Length());
  if (std::find(units, units + length, u'\0') != units + length) throw Refusal{what + " holds a NUL character"};
  std::string out;
  try {
    utf8::utf16to8(units, units + length, std::back_inserter(out));
  } catch (const utf8::exception&) {
    throw Refusal{what + " is no valid Unicode text"};
  }
  return out;
}

Position PositionOf(const TopLoc_Location& location) {
  const gp_Trsf trsf = location.Transformation();
  Position position{};
  for (int column = 1; column <= 3; ++column)
    for (int row = 1; row <= 3; ++row)
      position[static_cast<std::size_t>((column - 1) * 3 + row - 1)] = trsf.Value(row, column);
  for (int row = 1; row <= 3; ++row) position[static_cast<std::size_t>(8 + row)] = trsf.Value(row, 4);
  return position;
}

// The entities that make the assembly structure: products, their definitions and shapes,
// the assembly usages, and what places a component's shape in its assembly.
bool OfTheStructure(const Handle(Standard_Transient)& entity) {
  static const Handle(Standard_Type) kinds[] = {
      STANDARD_TYPE(StepBasic_Product),
      STANDARD_TYPE(StepBasic_ProductDefinitionFormation),
      STANDARD_TYPE(StepBasic_ProductDefinition),
      STANDARD_TYPE(StepBasic_ProductDefinitionRelationship),
      STANDARD_TYPE(StepRepr_ProductDefinitionShape),
      STANDARD_TYPE(StepShape_ShapeDefinitionRepresentation),
      STANDARD_TYPE(StepShape_ContextDependentShapeRepresentation),
      STANDARD_TYPE(StepRepr_RepresentationRelationship),
      STANDARD_TYPE(StepRepr_ItemDefinedTransformation),
      STANDARD_TYPE(StepRepr_MappedItem),
      STANDARD_TYPE(StepRepr_RepresentationMap),
  };
  return !entity.IsNull() && std::any_of(std::begin(kinds), std::end(kinds),
                                         [&](const Handle(Standard_Type)& kind) { return entity->IsKind(kind); });
}

bool AnyOfTheStructure(Interface_EntityIterator entities) {
  for (entities.Start(); entities.More(); entities.Next())
    if (OfTheStructure(entities.Value())) return true;
  return false;
}

// The field of an entity of the structure that the import needs and that the parser left
// unset (a parameter it refused, or a reference of the wrong type); null when it has all
// it needs. Names and descriptions are not needed: a name left out is a name not given.
const char* MissingField(const Handle(Standard_Transient)& entity) {
  if (const auto product = Handle(StepBasic_Product)::DownCast(entity)) {
    if (product->Id().IsNull() && product->Name().IsNull()) return "id and name";
  } else if (const auto formation = Handle(StepBasic_ProductDefinitionFormation)::DownCast(entity)) {
    if (formation->OfProduct().IsNull()) return "of_product";
  } else if (const auto definition = Handle(StepBasic_ProductDefinition)::DownCast(entity)) {
    if (definition->Formation().IsNull()) return "formation";
  } else if (const auto relation = Handle(StepBasic_ProductDefinitionRelationship)::DownCast(entity)) {
    if (relation->RelatingProductDefinition().IsNull()) return "relating_product_definition";
    if (relation->RelatedProductDefinition().IsNull()) return "related_product_definition";
  } else if (const auto shape = Handle(StepRepr_ProductDefinitionShape)::DownCast(entity)) {
    // The shape of a product definition, or of an assembly usage.
    const StepRepr_CharacterizedDefinition& of = shape->Definition();
    if (of.ProductDefinition().IsNull() && of.ProductDefinitionRelationship().IsNull())
      return "definition";
  } else if (const auto sdr = Handle(StepRepr_PropertyDefinitionRepresentation)::DownCast(entity)) {
    if (sdr->Definition().PropertyDefinition().IsNull()) return "definition";
    if (sdr->UsedRepresentation().IsNull()) return "used_representation";
  } else if (const auto cdsr = Handle(StepShape_ContextDependentShapeRepresentation)::DownCast(entity)) {
    if (cdsr->RepresentationRelation().IsNull()) return "representation_relation";
    if (cdsr->RepresentedProductRelation().IsNull()) return "represented_product_relation";
  } else if (const auto rr = Handle(StepRepr_RepresentationRelationship)::DownCast(entity)) {
    if (rr->Rep1().IsNull()) return "rep_1";
    if (rr->Rep2().IsNull()) return "rep_2";
    if (const auto placed = Handle(StepRepr_RepresentationRelationshipWithTransformation)::DownCast(entity)) {
      const StepRepr_Transformation& operation = placed->TransformationOperator();
      if (operation.ItemDefinedTransformation().IsNull() && operation.FunctionallyDefinedTransformation().IsNull())
        return "transformation_operator";
    }
  } else if (const auto idt = Handle(StepRepr_ItemDefinedTransformation)::DownCast(entity)) {
    if (idt->TransformItem1().IsNull()) return "transform_item_1";
    if (idt->TransformItem2().IsNull()) return "transform_item_2";
  } else if (const auto mapped = Handle(StepRepr_MappedItem)::DownCast(entity)) {
    if (mapped->MappingSource().IsNull()) return "mapping_source";
    if (mapped->MappingTarget().IsNull()) return "mapping_target";
  } else if (const auto map = Handle(StepRepr_RepresentationMap)::DownCast(entity)) {
    if (map->MappingOrigin().IsNull()) return "mapping_origin";
    if (map->MappedRepresentation().IsNull()) return "mapped_representation";
  }
  return nullptr;
}

// The names and descriptions of the entity that the parser left unset: each of them at
// most one of its fails.
int UnsetNames(const Handle(Standard_Transient)& entity) {
  std::vector<Handle(TCollection_HAsciiString)> names;
  if (const auto product = Handle(StepBasic_Product)::DownCast(entity)) {
    names = {product->Name(), product->Description()};
  } else if (const auto formation = Handle(StepBasic_ProductDefinitionFormation)::DownCast(entity)) {
    names = {formation->Description()};
  } else if (const auto definition = Handle(StepBasic_ProductDefinition)::DownCast(entity)) {
    names = {definition->Description()};
  } else if (const auto relation = Handle(StepBasic_ProductDefinitionRelationship)::DownCast(entity)) {
    names = {relation->Name(), relation->Description()};
  } else if (const auto property = Handle(StepRepr_PropertyDefinition)::DownCast(entity)) {
    names = {property->Name(), property->Description()};
  } else if (const auto rr = Handle(StepRepr_RepresentationRelationship)::DownCast(entity)) {
    names = {rr->Name(), rr->Description()};
  } else if (const auto idt = Handle(StepRepr_ItemDefinedTransformation)::DownCast(entity)) {
    names = {idt->Name(), idt->Description()};
  } else if (const auto representation = Handle(StepRepr_Representation)::DownCast(entity)) {
    names = {representation->Name()};
  } else if (const auto item = Handle(StepRepr_RepresentationItem)::DownCast(entity)) {
    names = {item->Name()};
  }
  return static_cast<int>(std::count_if(names.begin(), names.end(), [](const auto& name) { return name.IsNull(); }));
}

// What of the file did not load, one line per entity at fault: those of the assembly
// structure and the faces parts lost, which refuse an import that is not partial, and the
// others.
class Losses {
 public:
  void Add(bool structural, std::string line) {
    std::vector<std::string>& lines = structural ? structural_ : elsewhere_;
    ++(structural ? structuralCount_ : elsewhereCount_);
    if (lines.size() < kMaxWarnings) lines.push_back(std::move(line));
  }
  // A part's shape that lost faces: refuses as a loss of the structure does.
  void AddShape(std::string line) {
    ++shapes_;
    Add(true, std::move(line));
  }
  bool Structural() const noexcept { return structuralCount_ != 0; }

  // The first entities of the structure at fault, and how many more.
  std::string Reason() const {
    std::string reason = structuralCount_ == shapes_ ? "its parts' shapes did not load whole: "
                                                     : "its assembly structure did not load whole: ";
    for (std::size_t i = 0; i < structural_.size() && i < kMaxNamed; ++i) reason += (i ? "; " : "") + structural_[i];
    if (structuralCount_ > kMaxNamed) reason += "; and " + std::to_string(structuralCount_ - kMaxNamed) + " more";
    return reason;
  }

  // Every loss (those of the structure too when structural), at most kMaxWarnings lines
  // and one for the rest.
  std::vector<std::string> Warnings(bool structural) const {
    std::vector<std::string> warnings;
    std::size_t total = elsewhereCount_;
    if (structural) {
      warnings = structural_;
      total += structuralCount_;
    }
    for (const std::string& line : elsewhere_) {
      if (warnings.size() == kMaxWarnings) break;
      warnings.push_back(line);
    }
    if (total > warnings.size()) warnings.push_back("and " + std::to_string(total - warnings.size()) + " more");
    return warnings;
  }

 private:
  std::vector<std::string> structural_;
  std::vector<std::string> elsewhere_;
  std::size_t structuralCount_ = 0;
  std::size_t elsewhereCount_ = 0;
  std::size_t shapes_ = 0;  // of structuralCount_
};

// The file's products as its entities give them: the assembly usages and the product
// definitions in the file's order, and which definitions are assemblies (those an assembly
// usage relates as its assembly).
struct Products {
  std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)> usages;
  std::vector<Handle(StepBasic_ProductDefinition)> definitions;
  std::unordered_set<const Standard_Transient*> assemblies;
  std::unordered_set<const Standard_Transient*> shapeless;  // parts with no shape in the file
};

// The entities the parser could not load (of an unknown type, or with parameters it
// refused) and its messages on the file, into losses; the file's products into products.
// An entity of the structure that lacks a field the import needs is a loss of the
// structure; one that has them all is a warning, and nothing when all it lacks is a name
// or description left unset. An entity elsewhere that the structure refers to is a loss
// of the structure, unless all it lacks is its name; one of an unknown type that refers
// to the structure may be one of the structure misspelt, and is a loss of it too. Others
// are warnings: what they cost the parts' shapes is found from the shapes.
void CheckLoad(const Handle(StepData_StepModel)& model, const Interface_Graph& graph, Losses& losses,
               Products& products) {
  std::vector<int> failed;
  std::unordered_set<int> failedLabels;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = model->Value(i);
    if (const auto usage = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(entity)) {
      products.usages.push_back(usage);
      const Handle(StepBasic_ProductDefinition) assembly = usage->RelatingProductDefinition();
      if (!assembly.IsNull() && !usage->RelatedProductDefinition().IsNull()) products.assemblies.insert(assembly.get());
    }
    if (const auto definition = Handle(StepBasic_ProductDefinition)::DownCast(entity))
      products.definitions.push_back(definition);
    if (entity->IsKind(STANDARD_TYPE(StepData_UndefinedEntity)) || model->IsErrorEntity(i)) {
      failed.push_back(i);
      failedLabels.insert(model->IdentLabel(entity));
    }
  }
  if (!failed.empty()) {
    // Unknown entities first: those that did not load for a reference to one follow.
    std::stable_partition(failed.begin(), failed.end(), [&](const int i) {
      return model->Value(i)->IsKind(STANDARD_TYPE(StepData_UndefinedEntity));
    });
    for (const int i : failed) {
      const Handle(Standard_Transient)& entity = model->Value(i);
      const std::string label = '#' + std::to_string(model->IdentLabel(entity));
      if (const auto unknown = Handle(StepData_UndefinedEntity)::DownCast(entity)) {
        const bool structural = AnyOfTheStructure(graph.Sharings(entity)) || AnyOfTheStructure(graph.Shareds(entity));
        losses.Add(structural, label + ": unknown entity " + Printable(unknown->StepType()));
        continue;
      }
      const Handle(Interface_Check)& check = model->Check(i, true);
      const char* missing = OfTheStructure(entity) ? MissingField(entity) : nullptr;
      const bool onlyNames = missing == nullptr && check->NbFails() <= UnsetNames(entity);
      if (onlyNames) continue;
      const bool structural =
          missing != nullptr || (!OfTheStructure(entity) && AnyOfTheStructure(graph.Sharings(entity)));
      std::string line = label + ": " + Printable(model->TypeName(entity)) + " did not load";
      for (int k = 1; k <= check->NbFails(); ++k) line += (k == 1 ? " (" : "; ") + Printable(check->CFail(k));
      if (check->NbFails() > 0) line += ')';
      losses.Add(structural, line);
    }
  }
  // The parser's messages on the file: a syntax error leaves out what it could not
  // parse, which may be anything; an unresolved reference is told by its entity too.
  const Handle(Interface_Check)& global = model->GlobalCheck(true);
  for (int k = 1; k <= global->NbFails(); ++k) {
    const std::string message = global->CFail(k);
    const std::size_t at = message.find("Ent.Id.#");
    if (at != std::string::npos && failedLabels.count(std::atoi(message.c_str() + at + 8)) != 0) continue;
    losses.Add(true, "the file: " + Printable(message.c_str()));
  }
}

// The strings of malformed encodings (what the parser makes of them is not what the file
// means), into losses: a loss of the structure in a product or an assembly usage, whose
// names the import takes, else a warning.
void CheckEncodings(const std::vector<std::pair<int, const char*>>& malformed, const Handle(StepData_StepModel)& model,
                    Losses& losses) {
  if (malformed.empty()) return;
  std::unordered_map<int, Handle(Standard_Transient)> byLabel;
  for (const auto& [label, what] : malformed) byLabel.emplace(label, nullptr);
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const auto found = byLabel.find(model->IdentLabel(model->Value(i)));
    if (found != byLabel.end()) found->second = model->Value(i);
  }
  for (const auto& [label, what] : malformed) {
    const Handle(Standard_Transient)& entity = byLabel[label];
    const bool named = !entity.IsNull() && (entity->IsKind(STANDARD_TYPE(StepBasic_Product)) ||
                                            entity->IsKind(STANDARD_TYPE(StepRepr_NextAssemblyUsageOccurrence)));
    losses.Add(named, '#' + std::to_string(label) + ": a " + (named ? "name" : "string") + " with a malformed " +
                          what + " encoding");
  }
}

// The entity's label, what it is and its name for a message: "#12: the assembly usage \"BOLT_1\"".
std::string Named(const Handle(StepData_StepModel)& model, const Handle(Standard_Transient)& entity,
                  const char* what, const Handle(TCollection_HAsciiString)& name) {
  return '#' + std::to_string(model->IdentLabel(entity)) + ": the " + what + " \"" +
         Printable(name.IsNull() ? "" : name->ToCString()) + '"';
}

// Whether the assembly usage places a part that has no shape in the file (no shape
// definition representation): the transfer makes nothing of it, and the import makes it
// an instance of a part without a shape representation, where its assembly stands.
bool Shapeless(const Handle(StepRepr_NextAssemblyUsageOccurrence)& usage, const Products& products) {
  const Handle(StepBasic_ProductDefinition) part = usage->RelatedProductDefinition();
  return !part.IsNull() && !usage->RelatingProductDefinition().IsNull() && products.shapeless.count(part.get()) != 0;
}

// The shape of the entity that the transfer made; null when it made none.
TopoDS_Shape ShapeOf(const Handle(Transfer_TransientProcess)& process, const Handle(Standard_Transient)& entity) {
  const Handle(Transfer_Binder) binder = process->Find(entity);
  if (binder.IsNull() || !binder->HasResult()) return {};
  return TransferBRep::ShapeResult(process, binder);
}

// The XCAF label of the product definition's shape, as the XDE reader finds it; false
// when the transfer made none.
bool LabelOf(const Handle(StepBasic_ProductDefinition)& definition, const Handle(Transfer_TransientProcess)& process,
             const Handle(XCAFDoc_ShapeTool)& shapes, const XCAFDoc_DataMapOfShapeLabel& made, TDF_Label& label) {
  if (definition.IsNull()) return false;
  const TopoDS_Shape shape = ShapeOf(process, definition);
  if (shape.IsNull()) return false;
  if (const TDF_Label* found = made.Seek(shape)) {
    label = *found;
    return true;
  }
  return shapes->Search(shape, label, true, true, false);
}

// The product definition's shape definition representations' shape representations.
std::vector<Handle(StepRepr_Representation)> ShapesOf(const Handle(StepBasic_ProductDefinition)& definition,
                                                      const Interface_Graph& graph) {
  std::vector<Handle(StepRepr_Representation)> shapes;
  Interface_EntityIterator properties = graph.Sharings(definition);
  for (properties.Start(); properties.More(); properties.Next()) {
    if (!properties.Value()->IsKind(STANDARD_TYPE(StepRepr_ProductDefinitionShape))) continue;
    Interface_EntityIterator users = graph.Sharings(properties.Value());
    for (users.Start(); users.More(); users.Next())
      if (const auto sdr = Handle(StepShape_ShapeDefinitionRepresentation)::DownCast(users.Value()))
        if (!sdr->UsedRepresentation().IsNull()) shapes.push_back(sdr->UsedRepresentation());
  }
  return shapes;
}

// The parts of the file that have no shape in it, into products.shapeless.
void FindShapeless(const Interface_Graph& graph, Products& products) {
  for (const Handle(StepBasic_ProductDefinition)& definition : products.definitions)
    if (products.assemblies.count(definition.get()) == 0 && ShapesOf(definition, graph).empty())
      products.shapeless.insert(definition.get());
}

// The faces the file gives a part's shape representations: those their items hold, and
// those of the representations they are related to without a placement (as the transfer
// takes them). A face used twice is there once; an oriented face is the face it turns.
std::vector<Handle(StepShape_Face)> FacesInFile(const std::vector<Handle(StepRepr_Representation)>& shapes,
                                                const Interface_Graph& graph) {
  std::vector<Handle(StepRepr_Representation)> representations;
  std::unordered_set<const Standard_Transient*> seen;
  for (const Handle(StepRepr_Representation)& shape : shapes) {
    if (!seen.insert(shape.get()).second) continue;
    representations.push_back(shape);
    Interface_EntityIterator relations = graph.Sharings(shape);
    for (relations.Start(); relations.More(); relations.Next()) {
      const auto relation = Handle(StepRepr_RepresentationRelationship)::DownCast(relations.Value());
      if (relation.IsNull() || relation->IsKind(STANDARD_TYPE(StepRepr_RepresentationRelationshipWithTransformation)) ||
          relations.Value()->IsKind(STANDARD_TYPE(StepShape_ContextDependentShapeRepresentation)))
        continue;
      const Handle(StepRepr_Representation) other = relation->Rep1() == shape ? relation->Rep2() : relation->Rep1();
      if (!other.IsNull() && seen.insert(other.get()).second) representations.push_back(other);
    }
  }
  std::vector<Handle(Standard_Transient)> open;
  for (const Handle(StepRepr_Representation)& representation : representations) {
    const Handle(StepRepr_HArray1OfRepresentationItem) items = representation->Items();
    if (items.IsNull()) continue;
    for (int i = items->Lower(); i <= items->Upper(); ++i)
      if (!items->Value(i).IsNull() && seen.insert(items->Value(i).get()).second) open.push_back(items->Value(i));
  }
  std::vector<Handle(StepShape_Face)> faces;
  while (!open.empty()) {
    const Handle(Standard_Transient) entity = open.back();
    open.pop_back();
    if (entity->IsKind(STANDARD_TYPE(StepShape_Face)) && !entity->IsKind(STANDARD_TYPE(StepShape_OrientedFace)))
      faces.push_back(Handle(StepShape_Face)::DownCast(entity));
    // Neither into other representations (a mapped item's) nor their contexts.
    if (entity->IsKind(STANDARD_TYPE(StepRepr_Representation)) ||
        entity->IsKind(STANDARD_TYPE(StepRepr_RepresentationContext)))
      continue;
    Interface_EntityIterator shared = graph.Shareds(entity);
    for (shared.Start(); shared.More(); shared.Next())
      if (seen.insert(shared.Value().get()).second) open.push_back(shared.Value());
  }
  return faces;
}

// Whether the face the transfer made of face is whole: each of its wires closed (a bound
// of which an edge did not load leaves one open). A face the transfer bound no shape to
// is told by the count of the part's faces.
bool TransferredWhole(const Handle(StepShape_Face)& face, const Handle(Transfer_TransientProcess)& process) {
  const TopoDS_Shape shape = ShapeOf(process, face);
  for (TopExp_Explorer wire(shape, TopAbs_WIRE); wire.More(); wire.Next()) {
    TopoDS_Vertex first;
    TopoDS_Vertex last;
    TopExp::Vertices(TopoDS::Wire(wire.Current()), first, last);
    if (first.IsNull() || !first.IsSame(last)) return false;
  }
  return true;
}

// Whether the assembly usage has its placement in the file: a context dependent shape
// representation of its shape, through a relation that places it.
bool HasPlacement(const Handle(StepRepr_NextAssemblyUsageOccurrence)& usage, const Interface_Graph& graph) {
  Interface_EntityIterator properties = graph.Sharings(usage);
  for (properties.Start(); properties.More(); properties.Next()) {
    if (!properties.Value()->IsKind(STANDARD_TYPE(StepRepr_ProductDefinitionShape))) continue;
    Interface_EntityIterator users = graph.Sharings(properties.Value());
    for (users.Start(); users.More(); users.Next()) {
      const auto cdsr = Handle(StepShape_ContextDependentShapeRepresentation)::DownCast(users.Value());
      if (cdsr.IsNull() || cdsr->RepresentationRelation().IsNull()) continue;
      if (MissingField(cdsr->RepresentationRelation()) != nullptr) continue;
      const auto placed =
          Handle(StepRepr_RepresentationRelationshipWithTransformation)::DownCast(cdsr->RepresentationRelation());
      if (placed.IsNull()) return true;  // placed by a mapped item in the assembly's shape
      const Handle(StepRepr_ItemDefinedTransformation) idt =
          placed->TransformationOperator().ItemDefinedTransformation();
      if (idt.IsNull() || MissingField(idt) == nullptr) return true;
    }
  }
  return false;
}

// What the transfer made of the file's products, against the file: every assembly usage
// an instance with its placement, every product definition with a shape a product, and
// every part's shape with all the faces the file gives it. What is missing into losses.
void CheckTransfer(const Products& products, const Handle(StepData_StepModel)& model, const Interface_Graph& graph,
                   const Handle(Transfer_TransientProcess)& process, const Handle(XCAFDoc_ShapeTool)& shapes,
                   const XCAFDoc_DataMapOfShapeLabel& made, Losses& losses) {
  std::size_t lost = 0;
  std::unordered_set<const Standard_Transient*> toldByUsage;  // parts of usages lost: told by the usage
  for (const Handle(StepRepr_NextAssemblyUsageOccurrence)& usage : products.usages) {
    if (Shapeless(usage, products)) continue;  // imported without a shape
    if (ShapeOf(process, usage).IsNull()) {
      ++lost;
      toldByUsage.insert(usage->RelatedProductDefinition().get());
      losses.Add(true, Named(model, usage, "assembly usage", usage->Name()) + " was not imported");
    } else if (!HasPlacement(usage, graph)) {
      losses.Add(true, Named(model, usage, "assembly usage", usage->Name()) + " has no placement");
    }
  }
  if (lost != 0)
    losses.Add(true, std::to_string(lost) + " of " + std::to_string(products.usages.size()) +
                         " assembly usages were not imported");
  for (const Handle(StepBasic_ProductDefinition)& definition : products.definitions) {
    const std::vector<Handle(StepRepr_Representation)> representations = ShapesOf(definition, graph);
    if (representations.empty()) continue;  // no shape: a product of no assembly here
    const Handle(StepBasic_ProductDefinitionFormation) formation = definition->Formation();
    const Handle(StepBasic_Product) product = formation.IsNull() ? nullptr : formation->OfProduct();
    const Handle(TCollection_HAsciiString) name = product.IsNull() ? nullptr : product->Name();
    TDF_Label label;
    if (!LabelOf(definition, process, shapes, made, label)) {
      if (toldByUsage.count(definition.get()) == 0)
        losses.Add(true, Named(model, definition, "product", name) + " was not imported");
      continue;
    }
    if (products.assemblies.count(definition.get()) != 0) continue;
    // Faces the shape does not have, or has with bounds lost.
    const std::vector<Handle(StepShape_Face)> inFile = FacesInFile(representations, graph);
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(XCAFDoc_ShapeTool::GetShape(label), TopAbs_FACE, faces);
    const auto transferred = static_cast<std::size_t>(faces.Extent());
    std::size_t broken = 0;
    for (const Handle(StepShape_Face)& face : inFile) broken += TransferredWhole(face, process) ? 0U : 1U;
    const std::size_t missing = std::max(broken, inFile.size() - std::min(inFile.size(), transferred));
    if (missing != 0)
      losses.AddShape(Named(model, definition, "part", name) + " lost " + std::to_string(missing) + " of its " +
                           std::to_string(inFile.size()) + " faces");
  }
}

// A text of the file in UTF-8; empty when it is unset or blank (spaces only).
std::string TextOf(const Handle(TCollection_HAsciiString)& text, const std::string& what) {
  if (text.IsNull()) return {};
  std::string out(text->ToCString(), static_cast<std::size_t>(text->Length()));
  if (out.find('\0') != std::string::npos) throw Refusal{what + " holds a NUL character"};
  if (!utf8::is_valid(out.begin(), out.end())) throw Refusal{what + " is no valid Unicode text"};
  if (out.find_first_not_of(' ') == std::string::npos) return {};
  return out;
}

// The products of the file in XCAF: the label of each product definition's shape, the
// definitions that are assemblies, and each assembly usage's instance among the
// components of its assembly's label.
class ProductLabels {
 public:
  ProductLabels(const Products& products, const Handle(StepData_StepModel)& model,
                const Handle(Transfer_TransientProcess)& process, const Handle(XCAFDoc_ShapeTool)& shapes,
                const XCAFDoc_DataMapOfShapeLabel& made)
      : products_(products), model_(model) {
    for (const Handle(StepBasic_ProductDefinition)& definition : products.definitions) {
      TDF_Label label;
      if (LabelOf(definition, process, shapes, made, label) && !definitions_.IsBound(label))
        definitions_.Bind(label, definition);
    }
    for (const Handle(StepRepr_NextAssemblyUsageOccurrence)& usage : products.usages) {
      if (Shapeless(usage, products)) {
        TDF_Label assembly;
        if (LabelOf(usage->RelatingProductDefinition(), process, shapes, made, assembly)) {
          if (!shapeless_.IsBound(assembly)) {
            shapeless_.Bind(assembly, shapelessUses_.size());
            shapelessUses_.emplace_back();
          }
          shapelessUses_[shapeless_.Find(assembly)].push_back(usage);
        }
        continue;
      }
      const TopoDS_Shape shape = ShapeOf(process, usage);
      TDF_Label assembly;
      TDF_Label part;
      if (shape.IsNull() || !LabelOf(usage->RelatingProductDefinition(), process, shapes, made, assembly) ||
          !LabelOf(usage->RelatedProductDefinition(), process, shapes, made, part))
        continue;
      if (!groups_.IsBound(assembly)) {
        groups_.Bind(assembly, uses_.size());
        uses_.emplace_back();
      }
      uses_[groups_.Find(assembly)].push_back({part, shape.Location(), usage, false});
    }
  }

  // The product definition of the label; null when it is none of the file's.
  Handle(StepBasic_ProductDefinition) DefinitionOf(const TDF_Label& label) const {
    const Handle(StepBasic_ProductDefinition)* found = definitions_.Seek(label);
    return found ? *found : nullptr;
  }

  // Whether the label is an assembly: a product definition that relates assembly usages,
  // else (a shape XCAF made of no product definition) what XCAF says.
  bool IsAssembly(const Handle(XCAFDoc_ShapeTool)& shapes, const TDF_Label& label) const {
    const Handle(StepBasic_ProductDefinition) definition = DefinitionOf(label);
    if (definition.IsNull()) return shapes->IsAssembly(label);
    return products_.assemblies.count(definition.get()) != 0;
  }

  // The assembly usage that the component of assembly (referring to part, at location)
  // is, each one once; null when none is.
  Handle(StepRepr_NextAssemblyUsageOccurrence) UsageOf(const TDF_Label& assembly, const TDF_Label& part,
                                                       const TopLoc_Location& location) {
    const std::size_t* group = groups_.Seek(assembly);
    if (!group) return nullptr;
    for (Use& use : uses_[*group])
      if (!use.taken && use.part == part && use.location == location) {
        use.taken = true;
        return use.usage;
      }
    return nullptr;
  }

  // The assembly usages of the assembly's label that place a part without a shape, in
  // the file's order.
  const std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)>& ShapelessOf(const TDF_Label& assembly) const {
    static const std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)> kNone;
    const std::size_t* found = shapeless_.Seek(assembly);
    return found ? shapelessUses_[*found] : kNone;
  }

  // The part number of a product definition: its product's name, else its id when that is
  // blank, else "UNNAMED-<n>" after the definition's entity number.
  std::string PartNumberOf(const Handle(StepBasic_ProductDefinition)& definition) const {
    const Handle(StepBasic_ProductDefinitionFormation) formation = definition->Formation();
    const Handle(StepBasic_Product) product = formation.IsNull() ? nullptr : formation->OfProduct();
    if (!product.IsNull()) {
      std::string name = TextOf(product->Name(), "the name of a product");
      if (name.empty()) name = TextOf(product->Id(), "the id of a product");
      if (!name.empty()) return name;
    }
    return "UNNAMED-" + std::to_string(model_->IdentLabel(definition));
  }

 private:
  struct Use {
    TDF_Label part;
    TopLoc_Location location;
    Handle(StepRepr_NextAssemblyUsageOccurrence) usage;
    bool taken;
  };

  const Products& products_;
  Handle(StepData_StepModel) model_;
  NCollection_DataMap<TDF_Label, Handle(StepBasic_ProductDefinition), TDF_LabelMapHasher> definitions_;
  NCollection_DataMap<TDF_Label, std::size_t, TDF_LabelMapHasher> groups_;  // into uses_
  std::vector<std::vector<Use>> uses_;
  NCollection_DataMap<TDF_Label, std::size_t, TDF_LabelMapHasher> shapeless_;  // into shapelessUses_
  std::vector<std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)>> shapelessUses_;
};

// The instance name of an assembly usage: its description, else its name (as Open
// CASCADE takes them), blank ones as none; never its id, which names the usage and not
// the instance.
std::string InstanceNameOf(const Handle(StepRepr_NextAssemblyUsageOccurrence)& usage, const std::string& what) {
  std::string name = TextOf(usage->Description(), what);
  return name.empty() ? TextOf(usage->Name(), what) : name;
}

// The references reached from the roots, by the file's products: a product definition is
// an assembly when it relates assembly usages, and a part otherwise, even where XCAF
// makes the solids of its shape components of an assembly of its own.
class Walker {
 public:
  Walker(const Handle(XCAFDoc_ShapeTool)& shapes, ProductLabels& products, Assembly& assembly)
      : shapes_(shapes), products_(products), assembly_(assembly) {}

  std::size_t Visit(const TDF_Label& label, std::size_t depth) {
    if (const std::size_t* found = seen_.Seek(label)) {
      if (open_[*found]) throw Refusal{"its assembly " + Quoted(assembly_.references[*found].partNumber) + " contains itself"};
      return *found;
    }
    if (depth > kMaxNesting)
      throw Refusal{"assemblies nest more than " + std::to_string(kMaxNesting) + " levels deep"};
    const std::size_t index = assembly_.references.size();
    Reference reference;
    const Handle(StepBasic_ProductDefinition) definition = products_.DefinitionOf(label);
    reference.partNumber =
        definition.IsNull() ? NameOf(label, "the name of a product") : products_.PartNumberOf(definition);
    reference.assembly = products_.IsAssembly(shapes_, label);
    assembly_.references.push_back(std::move(reference));
    labels_.push_back(label);
    open_.push_back(true);
    seen_.Bind(label, index);
    if (assembly_.references[index].assembly) {
      TDF_LabelSequence components;
      shapes_->GetComponents(label, components, false);
      std::vector<Occurrence> children;
      children.reserve(static_cast<std::size_t>(components.Length()));
      for (const TDF_Label& component : components) {
        const std::string in = " in " + Quoted(assembly_.references[index].partNumber);
        TDF_Label referred;
        if (!shapes_->GetReferredShape(component, referred)) throw Refusal{"a component" + in + " refers to no shape"};
        const TopLoc_Location location = XCAFDoc_ShapeTool::GetLocation(component);
        const Handle(StepRepr_NextAssemblyUsageOccurrence) usage = products_.UsageOf(label, referred, location);
        Occurrence occurrence;
        occurrence.name = usage.IsNull() ? NameOf(component, "the name of an occurrence" + in)
                                         : InstanceNameOf(usage, "the name of an occurrence" + in);
        occurrence.reference = Visit(referred, depth + 1);
        occurrence.position = PositionOf(location);
        children.push_back(std::move(occurrence));
      }
      for (const Handle(StepRepr_NextAssemblyUsageOccurrence)& usage : products_.ShapelessOf(label)) {
        Occurrence occurrence;
        occurrence.name = InstanceNameOf(usage, "the name of an occurrence in " +
                                                    Quoted(assembly_.references[index].partNumber));
        occurrence.reference = ShapelessPart(usage->RelatedProductDefinition());
        // Nothing places it in the file: it stands where its assembly does.
        occurrence.position = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        children.push_back(std::move(occurrence));
      }
      assembly_.references[index].children = std::move(children);
    }
    open_[index] = false;
    return index;
  }

  // The label of each reference visited, by index (a null label for a part that has no
  // shape in the file).
  const std::vector<TDF_Label>& Labels() const noexcept { return labels_; }

 private:
  // The reference of a part without a shape, one per product definition.
  std::size_t ShapelessPart(const Handle(StepBasic_ProductDefinition)& definition) {
    const auto found = shapeless_.find(definition.get());
    if (found != shapeless_.end()) return found->second;
    const std::size_t index = assembly_.references.size();
    Reference reference;
    reference.partNumber = products_.PartNumberOf(definition);
    assembly_.references.push_back(std::move(reference));
    labels_.emplace_back();
    open_.push_back(false);
    shapeless_.emplace(definition.get(), index);
    return index;
  }

  Handle(XCAFDoc_ShapeTool) shapes_;
  ProductLabels& products_;
  Assembly& assembly_;
  NCollection_DataMap<TDF_Label, std::size_t, TDF_LabelMapHasher> seen_;
  std::vector<bool> open_;  // being visited: met again, it contains itself
  std::vector<TDF_Label> labels_;
  std::unordered_map<const Standard_Transient*, std::size_t> shapeless_;  // by product definition
};

void Read(const std::filesystem::path& step, const Options& options, Assembly& assembly) {
  CheckFrame(step);
  const QuietMessages quiet;
  if (options.progress) options.progress({Progress::Stage::Reading, 0});
  STEPCAFControl_Reader reader;
  SetImportModes(reader);  // what the host documents and the parts' meshes do not hold is not transferred
  switch (reader.ReadFile(step.c_str())) {
    case IFSelect_RetDone: break;
    case IFSelect_RetVoid: throw Refusal{"holds no STEP entities"};
    default: throw Refusal{"cannot be read as STEP (the parser refused it)"};
  }
  if (options.progress) options.progress({Progress::Stage::Reading, 1});
  const Handle(StepData_StepModel) model = Handle(StepData_StepModel)::DownCast(reader.Reader().Model());
  if (model.IsNull()) throw Refusal{"cannot be read as STEP (the parser made no model of it)"};
  const Interface_Graph& graph = reader.Reader().WS()->Graph();
  Losses losses;
  Products products;
  CheckLoad(model, graph, losses, products);
  FindShapeless(graph, products);
  CheckEncodings(MalformedStrings(step), model, losses);
  // What did not load refuses the file before its transfer, which would follow it.
  if (losses.Structural() && !options.allowPartial) throw Refusal{losses.Reason()};

  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  struct Closer {
    Handle(TDocStd_Document)& document;
    ~Closer() {
      if (!document.IsNull() && document->IsOpened()) document->Close();
    }
  } closer{document};
  Handle(Indicator) indicator = options.progress ? new Indicator(options.progress) : nullptr;
  const bool transferred =
      indicator.IsNull() ? reader.Transfer(document) : reader.Transfer(document, indicator->Start());
  if (!transferred) throw Refusal{"holds no shape that can be transferred"};

  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const Handle(XSControl_TransferReader) transfer = reader.Reader().WS()->TransferReader();
  Handle(Transfer_TransientProcess) process;
  if (!transfer.IsNull()) process = transfer->TransientProcess();
  if (process.IsNull()) throw Refusal{"cannot be read: Open CASCADE's transfer left no record of what it made"};
  CheckTransfer(products, model, graph, process, shapes, reader.GetShapeLabelMap(), losses);
  if (losses.Structural() && !options.allowPartial) throw Refusal{losses.Reason()};
  assembly.warnings = losses.Warnings(options.allowPartial);

  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  ProductLabels labels(products, model, process, shapes, reader.GetShapeLabelMap());
  Walker walker(shapes, labels, assembly);
  for (const TDF_Label& label : free) {
    if (!labels.IsAssembly(shapes, label)) {
      ++assembly.skippedShapes;
      continue;
    }
    assembly.roots.push_back(walker.Visit(label, 0));
  }
  if (assembly.roots.empty())
    throw Refusal{"holds no assembly (" + std::to_string(free.Length()) + " free shape" + (free.Length() == 1 ? "" : "s") +
                  ", none of them an assembly)"};
  TessellateParts(document, shapes, walker.Labels(), options, assembly);
}

}  // namespace

std::string ReaderUnavailable() { return {}; }

bool ReadStepHere(const std::filesystem::path& step, const Options& options, Assembly& assembly, std::string& reason) {
  const auto outOfMemory = [&] {
    reason = "the STEP reader failed on this file: it ran out of memory";
    if (options.memoryLimit != 0 && MemoryLimitApplies())
      reason += " (its limit is " + std::to_string(options.memoryLimit >> 20) + " MiB)";
  };
  try {
    Read(step, options, assembly);
    return true;
  } catch (const Refusal& refusal) {
    // The parser takes a failed allocation for a file it cannot read.
    if (ReachedMemoryLimit())
      outOfMemory();
    else
      reason = refusal.text;
  } catch (const Standard_OutOfMemory&) {
    outOfMemory();
  } catch (const std::bad_alloc&) {
    outOfMemory();
  } catch (const Standard_Failure& failure) {
    reason = std::string("cannot be read: Open CASCADE failed: ") + Printable(failure.GetMessageString());
  }
  assembly = {};
  return false;
}

}  // namespace vlx::import
