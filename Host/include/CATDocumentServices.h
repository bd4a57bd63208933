// The host's document services: new, open, save, save as, remove.
//
// Documents belong to the session: the CATDocument pointers these services hand out
// are borrowed (no reference for the caller); a caller that keeps a document holds a
// handle of its own.
#pragma once

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"

class CATDocument;

class CATDocumentServices {
 public:
  // A new document of the kind named ("Product", "Part", ...), entered into the
  // session. A kind the host does not know is refused with a negative result.
  static HRESULT New(const CATUnicodeString& iType, CATDocument*& oDocument);
  // The document stored in the file at iPath, entered into the session; a path already
  // open gives that same document. A file that is no document is refused with a
  // negative result and changes nothing on disk.
  static HRESULT OpenDocument(const CATUnicodeString& iPath, CATDocument*& oDocument, int iBrowse = 0);
  // Writes the document to its storage name, atomically; the document is then no longer
  // modified. A read-only document, or one with no storage name, is refused.
  static HRESULT Save(CATDocument& iDocument, int iFlag = 1);
  // Writes the document to iName (atomically) and makes iName its storage name.
  static HRESULT SaveAs(CATDocument& iDocument, const CATUnicodeString& iName, const CATUnicodeString& iFormat,
                        int iFlag = 1);
  // Takes the document out of the session; its object goes with its last handle.
  static HRESULT Remove(CATDocument& iDocument, int iFlag = 1);
};
