#include <string>
#include <utility>
#include <vector>

#include "HostControl.h"
#include "HostEditor.h"
#include "HostOperations.h"

// ---- CATPathElement -------------------------------------------------------------------------

CATPathElement::CATPathElement(const CATPathElement& other) = default;
CATPathElement& CATPathElement::operator=(const CATPathElement& other) = default;
CATPathElement::~CATPathElement() = default;

CATBaseUnknown* CATPathElement::FindElement(const IID& iid) {
  namespace host = vlx::host;
  if (host::Enter(host::op::FindElement, nullptr) != host::Outcome::Proceed) return nullptr;
  host::op::FindElement.Record([&] { return std::vector<std::string>{iid.name}; });
  for (const CATBaseUnknown_var& element : elements_) {
    // The host's own look-up, not a counted query.
    const host::ObjectCore* core = host::CoreOf(element.get());
    if (core && core->Answer(iid)) return element.get();
  }
  return nullptr;
}

void CATPathElement::AddChildElement(CATBaseUnknown* element) {
  // The host's own handle: no counted handle-building.
  if (element) element->AddRef();
  CATBaseUnknown_var handle = CATBaseUnknown_var::Adopt(element);
  elements_.push_back(std::move(handle));
}

CATFrmEditor* CATFrmEditor::GetCurrentEditor() {
  namespace host = vlx::host;
  if (host::Enter(host::op::GetCurrentEditor, nullptr) != host::Outcome::Proceed) return nullptr;
  return host::CurrentSession().CurrentEditor();
}

// ---- the stand-in's editor ------------------------------------------------------------------

namespace vlx::host {

Editor::Editor(Document* document) : document_(document) {}

Editor::~Editor() = default;

CATDocument* Editor::GetDocument() {
  if (Enter(op::EditorDocument, nullptr) != Outcome::Proceed) return nullptr;
  return document_.get();
}

CATPathElement& Editor::GetActivePath() {
  if (Enter(op::ActivePath, nullptr) != Outcome::Proceed) return emptyPath_;
  return path_;
}

void Editor::SetDocument(Document* document) { document_ = Ref<Document>(document); }

void Editor::SetActivePath(const std::vector<CATBaseUnknown*>& elements) {
  CATPathElement path;
  for (CATBaseUnknown* element : elements) path.AddChildElement(element);
  path_ = path;
}

}  // namespace vlx::host
