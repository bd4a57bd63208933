// The host's session: the documents open in it, in the order they entered it.
#pragma once

#include <vector>

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"

class CATDocument;

// A read-only list of the session's documents (borrowed pointers), indexed from 1.
class CATListPtrCATDocument {
 public:
  int Size() const noexcept { return static_cast<int>(items_.size()); }
  // Element at position i, 1 <= i <= Size(); any other position raises the host's
  // "ErrorIndexOutOfRange" error.
  CATDocument* operator[](int i) const;

  // The host's own filling of the list.
  std::vector<CATDocument*>& Items() noexcept { return items_; }

 private:
  std::vector<CATDocument*> items_;
};

class CATSession : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATSession; }
  // The session's documents (borrowed); null when the host gives no list.
  virtual const CATListPtrCATDocument* ListDocuments() = 0;
};

// The current session, borrowed (no reference for the caller); a negative result when
// there is none.
HRESULT GetPtrSession(CATSession*& oSession);

// The current session's documents, as CATSession::ListDocuments gives them.
const CATListPtrCATDocument* ListDocuments();

// The interactive session, reached from the session by a plain query.
class CATIIniInteractiveSession : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIIniInteractiveSession; }
  // Saves every modified document of the session that can be written.
  virtual HRESULT SaveAll(int iFlag) = 0;
  // Opens the file into the session as the user would; oOpened is the document opened
  // (borrowed) or null.
  virtual HRESULT Open(const CATUnicodeString& iPath, int iFlag, CATBaseUnknown*& oOpened) = 0;
};
