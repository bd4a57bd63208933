// The current editor: the document in front of the user and the path to the object
// active in it.
#pragma once

#include <vector>

#include "CATBaseUnknown.h"

class CATDocument;

// A path of objects from the editor's root down to the active object. A copy holds
// references of its own on every element.
class CATPathElement {
 public:
  CATPathElement() = default;
  CATPathElement(const CATPathElement& other);
  CATPathElement& operator=(const CATPathElement& other);
  ~CATPathElement();

  // The first element, from the root, that answers iid; borrowed from the path (no
  // reference is added), null when none does.
  CATBaseUnknown* FindElement(const IID& iid);
  // The number of elements.
  int GetSize() const noexcept { return static_cast<int>(elements_.size()); }

  // The host's own building of a path: appends an element (its reference is taken).
  void AddChildElement(CATBaseUnknown* element);

 private:
  std::vector<CATBaseUnknown_var> elements_;
};

class CATFrmEditor {
 public:
  // The current editor, borrowed; null when there is none.
  static CATFrmEditor* GetCurrentEditor();

  // The editor's own document, borrowed; null when it has none.
  virtual CATDocument* GetDocument() = 0;
  // The path to the object active in the editor, lent: copy it to keep it.
  virtual CATPathElement& GetActivePath() = 0;

 protected:
  CATFrmEditor() = default;

 public:
  virtual ~CATFrmEditor() = default;
  CATFrmEditor(const CATFrmEditor&) = delete;
  CATFrmEditor& operator=(const CATFrmEditor&) = delete;
};
