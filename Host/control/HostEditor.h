// The current editor of the session: its document and its active path.
#pragma once

#include <vector>

#include "CATFrmEditor.h"
#include "ObjectCore.h"

namespace vlx::host {

class Document;

// An editor of one document (or of none), holding a reference of it and of every
// element of its active path.
class Editor final : public CATFrmEditor {
 public:
  explicit Editor(Document* document);
  ~Editor() override;
  // CATFrmEditor
  CATDocument* GetDocument() override;
  CATPathElement& GetActivePath() override;

  void SetDocument(Document* document);
  // The active path, from the root down to the active object.
  void SetActivePath(const std::vector<CATBaseUnknown*>& elements);
  Document* EditedDocument() const noexcept { return document_.get(); }

 private:
  Ref<Document> document_;
  CATPathElement path_;
  CATPathElement emptyPath_;  // what a refused path query lends
};

}  // namespace vlx::host
