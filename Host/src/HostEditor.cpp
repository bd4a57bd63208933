// The stand-in's editor: its document and active path.
#include <string>
#include <utility>
#include <vector>

#include "HostDocument.h"
#include "HostEditor.h"
#include "HostOperations.h"
#include "HostSeam.h"

// ---- the stand-in's editor ------------------------------------------------------------------

namespace vlx::host {

Editor::Editor(Document* document) : document_(document) {}

Editor::~Editor() = default;

// The pointer is borrowed: no reference is added for the caller, and the editor's own one ends
// when SetDocument replaces the document.
CATDocument* Editor::GetDocument() {
  if (Enter(op::EditorDocument, nullptr) != Outcome::Proceed) return nullptr;
  return document_.get();
}

CATPathElement& Editor::GetActivePath() {
  // The result is a reference and cannot be null, so a fault is answered with a separate path and
  // the real one stays untouched.
  if (Enter(op::ActivePath, nullptr) != Outcome::Proceed) return emptyPath_;
  return path_;
}

void Editor::SetDocument(Document* document) { document_ = Ref<Document>(document); }

// The path is built aside and assigned at the end, so an exception while adding an element leaves
// the former path in place.
void Editor::SetActivePath(const std::vector<CATBaseUnknown*>& elements) {
  CATPathElement path;
  for (CATBaseUnknown* element : elements) path.AddChildElement(element);
  path_ = path;
}

}  // namespace vlx::host
