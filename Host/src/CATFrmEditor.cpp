// The active path and the current editor as the library reaches them; each passes the seam.
#include "CATFrmEditor.h"

#include <string>
#include <utility>
#include <vector>

#include "HostControl.h"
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
