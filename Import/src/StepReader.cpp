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
#include <StepRepr_ItemDefinedTransformation.hxx>
#include <StepRepr_MappedItem.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepRepr_RepresentationMap.hxx>
#include <StepRepr_RepresentationRelationship.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelMapHasher.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Trsf.hxx>
#include <utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "Assembly.h"
#include "ChildProcess.h"
#include "HostFiles.h"
#include "PartMeshes.h"

namespace vlx::import {
namespace {

constexpr std::size_t kMaxNamed = 8;    // entities named in a reason
constexpr std::size_t kMaxShown = 200;  // bytes of a message of Open CASCADE shown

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

// A name for a reason: quoted, control characters as '?', cut short at a whole character.
std::string Quoted(const std::string& text) {
  constexpr std::size_t kShown = 48;
  std::string shown = vlx::host::files::CutUtf8(text, kShown);
  const bool cut = shown.size() < text.size();
  for (char& c : shown)
    if (std::iscntrl(static_cast<unsigned char>(c))) c = '?';
  return '"' + shown + (cut ? "...\"" : "\"");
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

// Text of the file or of Open CASCADE for a message: printable ASCII only, cut short.
std::string Printable(const char* text) {
  std::string shown;
  for (const char* at = text ? text : ""; *at != '\0'; ++at) {
    if (shown.size() == kMaxShown) return shown + "...";
    const auto c = static_cast<unsigned char>(*at);
    shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  return shown;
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

// What of the file did not load, one line per entity at fault: those of the assembly
// structure, which refuse an import that is not partial, and the others.
class Losses {
 public:
  void Add(bool structural, std::string line) {
    std::vector<std::string>& lines = structural ? structural_ : elsewhere_;
    ++(structural ? structuralCount_ : elsewhereCount_);
    if (lines.size() < kMaxWarnings) lines.push_back(std::move(line));
  }
  bool Structural() const noexcept { return structuralCount_ != 0; }

  // The first entities of the structure at fault, and how many more.
  std::string Reason() const {
    std::string reason = "its assembly structure did not load whole: ";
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
};

// The entities the parser could not load (of an unknown type, or with parameters it
// refused) and its messages on the file, into losses; the assembly usages of the file
// (those that did not load whole among them) into usages.
void CheckLoad(const Handle(StepData_StepModel)& model, Losses& losses,
               std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)>& usages) {
  std::vector<int> failed;
  std::unordered_set<int> failedLabels;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = model->Value(i);
    if (entity->IsKind(STANDARD_TYPE(StepRepr_NextAssemblyUsageOccurrence)))
      usages.push_back(Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(entity));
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
    const Interface_Graph graph(model);
    for (const int i : failed) {
      const Handle(Standard_Transient)& entity = model->Value(i);
      const std::string label = '#' + std::to_string(model->IdentLabel(entity));
      const Handle(StepData_UndefinedEntity) unknown = Handle(StepData_UndefinedEntity)::DownCast(entity);
      // Whether the structure needs it (it is of the structure, or the structure refers to
      // it); an entity of an unknown type may also be one of the structure misspelt.
      const bool structural = OfTheStructure(entity) || AnyOfTheStructure(graph.Sharings(entity)) ||
                              (!unknown.IsNull() && AnyOfTheStructure(graph.Shareds(entity)));
      if (!unknown.IsNull()) {
        losses.Add(structural, label + ": unknown entity " + Printable(unknown->StepType()));
        continue;
      }
      std::string line = label + ": " + Printable(model->TypeName(entity)) + " did not load";
      const Handle(Interface_Check)& check = model->Check(i, true);
      for (int k = 1; k <= check->NbFails(); ++k) line += (k == 1 ? " (" : "; ") + Printable(check->CFail(k));
      losses.Add(structural, line + (check->NbFails() > 0 ? ")" : ""));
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

// The assembly usages of the file that the assembly does not hold, into losses.
void CheckUsages(const std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)>& usages,
                 const Handle(StepData_StepModel)& model, const Handle(Transfer_TransientProcess)& process,
                 const Assembly& assembly, Losses& losses) {
  std::size_t imported = 0;
  for (const Reference& reference : assembly.references) imported += reference.children.size();
  if (imported >= usages.size()) return;
  losses.Add(true, std::to_string(usages.size() - imported) + " of " + std::to_string(usages.size()) +
                       " assembly usages were not imported");
  if (process.IsNull()) return;
  for (const Handle(StepRepr_NextAssemblyUsageOccurrence)& usage : usages) {
    const Handle(Transfer_Binder) binder = process->Find(usage);
    if (!binder.IsNull() && binder->HasResult()) continue;
    const Handle(TCollection_HAsciiString) name = usage->Name();
    losses.Add(true, '#' + std::to_string(model->IdentLabel(usage)) + ": the assembly usage \"" +
                         Printable(name.IsNull() ? "" : name->ToCString()) + "\" was not imported");
  }
}

class Walker {
 public:
  Walker(const Handle(XCAFDoc_ShapeTool)& shapes, Assembly& assembly) : shapes_(shapes), assembly_(assembly) {}

  std::size_t Visit(const TDF_Label& label, std::size_t depth) {
    if (const std::size_t* found = seen_.Seek(label)) {
      if (open_[*found]) throw Refusal{"its assembly " + Quoted(assembly_.references[*found].partNumber) + " contains itself"};
      return *found;
    }
    if (depth > kMaxNesting)
      throw Refusal{"assemblies nest more than " + std::to_string(kMaxNesting) + " levels deep"};
    const std::size_t index = assembly_.references.size();
    Reference reference;
    reference.partNumber = NameOf(label, "the name of a product");
    reference.assembly = shapes_->IsAssembly(label);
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
        Occurrence occurrence;
        occurrence.name = NameOf(component, "the name of an occurrence" + in);
        occurrence.reference = Visit(referred, depth + 1);
        occurrence.position = PositionOf(XCAFDoc_ShapeTool::GetLocation(component));
        children.push_back(std::move(occurrence));
      }
      assembly_.references[index].children = std::move(children);
    }
    open_[index] = false;
    return index;
  }

  // The label of each reference visited, by index.
  const std::vector<TDF_Label>& Labels() const noexcept { return labels_; }

 private:
  Handle(XCAFDoc_ShapeTool) shapes_;
  Assembly& assembly_;
  NCollection_DataMap<TDF_Label, std::size_t, TDF_LabelMapHasher> seen_;
  std::vector<bool> open_;  // being visited: met again, it contains itself
  std::vector<TDF_Label> labels_;
};

void Read(const std::filesystem::path& step, const Options& options, Assembly& assembly) {
  CheckFrame(step);
  const QuietMessages quiet;
  if (options.progress) options.progress({Progress::Stage::Reading, 0});
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  // What the host documents and the parts' meshes do not hold is not transferred.
  reader.SetColorMode(true);
  reader.SetLayerMode(false);
  reader.SetPropsMode(false);
  reader.SetGDTMode(false);
  reader.SetMatMode(false);
  reader.SetViewMode(false);
  reader.SetSHUOMode(false);
  switch (reader.ReadFile(step.c_str())) {
    case IFSelect_RetDone: break;
    case IFSelect_RetVoid: throw Refusal{"holds no STEP entities"};
    default: throw Refusal{"cannot be read as STEP (the parser refused it)"};
  }
  if (options.progress) options.progress({Progress::Stage::Reading, 1});
  const Handle(StepData_StepModel) model = Handle(StepData_StepModel)::DownCast(reader.Reader().Model());
  if (model.IsNull()) throw Refusal{"cannot be read as STEP (the parser made no model of it)"};
  Losses losses;
  std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)> usages;
  CheckLoad(model, losses, usages);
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
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  Walker walker(shapes, assembly);
  for (const TDF_Label& label : free) {
    if (!shapes->IsAssembly(label)) {
      ++assembly.skippedShapes;
      continue;
    }
    assembly.roots.push_back(walker.Visit(label, 0));
  }
  const Handle(XSControl_TransferReader) transfer = reader.Reader().WS()->TransferReader();
  Handle(Transfer_TransientProcess) process;
  if (!transfer.IsNull()) process = transfer->TransientProcess();
  CheckUsages(usages, model, process, assembly, losses);
  if (losses.Structural() && !options.allowPartial) throw Refusal{losses.Reason()};
  assembly.warnings = losses.Warnings(options.allowPartial);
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
