// The STEP reader: Open CASCADE's XDE reader into an XCAF document, and the assembly of
// that document as the import sees it (free assemblies, their components, the shapes
// they refer to, names and locations).
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <NCollection_DataMap.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelMapHasher.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>
#include <utf8.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "Assembly.h"

namespace vlx::import {
namespace {

constexpr std::size_t kMaxNesting = 256;  // assemblies inside assemblies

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
  std::size_t cut = std::min(text.size(), kShown);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string shown;
  for (const char c : text.substr(0, cut)) shown += std::iscntrl(static_cast<unsigned char>(c)) ? '?' : c;
  return '"' + shown + (cut < text.size() ? "...\"" : "\"");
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

 private:
  Handle(XCAFDoc_ShapeTool) shapes_;
  Assembly& assembly_;
  NCollection_DataMap<TDF_Label, std::size_t, TDF_LabelMapHasher> seen_;
  std::vector<bool> open_;  // being visited: met again, it contains itself
};

void Read(const std::filesystem::path& step, const Options& options, Assembly& assembly) {
  CheckFrame(step);
  const QuietMessages quiet;
  if (options.progress) options.progress({Progress::Stage::Reading, 0});
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  // What the host documents do not hold is not transferred.
  reader.SetColorMode(false);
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
  if (assembly.roots.empty())
    throw Refusal{"holds no assembly (" + std::to_string(free.Length()) + " free shape" + (free.Length() == 1 ? "" : "s") +
                  ", none of them an assembly)"};
}

}  // namespace

std::string ReaderUnavailable() { return {}; }

bool ReadStep(const std::filesystem::path& step, const Options& options, Assembly& assembly, std::string& reason) {
  try {
    Read(step, options, assembly);
    return true;
  } catch (const Refusal& refusal) {
    reason = refusal.text;
  } catch (const Standard_Failure& failure) {
    reason = std::string("cannot be read: Open CASCADE failed: ") + failure.GetMessageString();
  }
  assembly = {};
  return false;
}

}  // namespace vlx::import
