// The document services as the library reaches them; each passes the seam.
#include "CATDocumentServices.h"

#include <algorithm>

#include "HostControl.h"
#include "HostOperations.h"

namespace vlx::host {
namespace {

// The host document behind a CATDocument; null for one the host did not make.
Document* HostDocumentOf(CATDocument* document) { return document ? dynamic_cast<Document*>(document) : nullptr; }

std::string Flag(int flag) { return std::to_string(flag); }

}  // namespace
}  // namespace vlx::host

using vlx::host::Outcome;
namespace op = vlx::host::op;

// ---- document services ------------------------------------------------------------------

HRESULT CATDocumentServices::New(const CATUnicodeString& iType, CATDocument*& oDocument) {
  // Set first, so that the failure and Null exits below leave the caller with null.
  oDocument = nullptr;
  const Outcome outcome = op::New.Enter();
  if (outcome == Outcome::Fail) return E_FAIL;
  op::New.Record([&] { return std::vector<std::string>{iType.Bytes()}; });
  if (outcome == Outcome::Null) return S_OK;
  // The kinds the host knows, each with a numbered default name as the host gives one.
  static int products = 0;
  // The counters are shared by the whole process and do not restart with a session. The first part
  // is "Part1", the next "Part2"; calls that fail or return null before this point use up no
  // number.
  static int parts = 0;
  vlx::host::Session& session = vlx::host::CurrentSession();
  if (iType.Bytes() == "Product")
    oDocument = session.NewProductDocument("Product" + std::to_string(++products), CATUnicodeString());
  else if (iType.Bytes() == "Part")
    oDocument = session.NewPartDocument("Part" + std::to_string(++parts), CATUnicodeString());
  else
    return E_FAIL;
  return S_OK;
}

// iBrowse is recorded for tests but has no effect on how the file is opened.
HRESULT CATDocumentServices::OpenDocument(const CATUnicodeString& iPath, CATDocument*& oDocument, int iBrowse) {
  oDocument = nullptr;
  const Outcome outcome = op::OpenDocument.Enter();
  if (outcome == Outcome::Fail) return E_FAIL;
  op::OpenDocument.Record([&] { return std::vector<std::string>{iPath.Bytes(), vlx::host::Flag(iBrowse)}; });
  if (outcome == Outcome::Null) return S_OK;
  // A null from OpenFile is the one sign of failure here, and is turned into E_FAIL.
  oDocument = vlx::host::CurrentSession().OpenFile(iPath.Bytes());
  return oDocument ? S_OK : E_FAIL;
}

HRESULT CATDocumentServices::Save(CATDocument& iDocument, int iFlag) {
  // Without an out-parameter to leave empty, a Null outcome is reported as failure, as in SaveAs
  // and Remove.
  if (vlx::host::Enter(op::Save, &iDocument) != Outcome::Proceed) return E_FAIL;
  vlx::host::Document* document = vlx::host::HostDocumentOf(&iDocument);
  // Recorded before saving, so the arguments are kept even when the save fails; a document the
  // host did not make is recorded with an empty name.
  op::Save.Record([&] {
    return std::vector<std::string>{document ? document->Storage().Bytes() : "", vlx::host::Flag(iFlag)};
  });
  return document && vlx::host::CurrentSession().SaveFile(document) ? S_OK : E_FAIL;
}

// Format and flag are only recorded; the name alone decides where SaveFile writes.
HRESULT CATDocumentServices::SaveAs(CATDocument& iDocument, const CATUnicodeString& iName,
                                    const CATUnicodeString& iFormat, int iFlag) {
  if (vlx::host::Enter(op::SaveAs, &iDocument) != Outcome::Proceed) return E_FAIL;
  op::SaveAs.Record([&] { return std::vector<std::string>{iName.Bytes(), iFormat.Bytes(), vlx::host::Flag(iFlag)}; });
  vlx::host::Document* document = vlx::host::HostDocumentOf(&iDocument);
  // Checked after recording, so a refused call with an empty name can still be seen by tests.
  if (!document || iName.IsNull()) return E_FAIL;
  return vlx::host::CurrentSession().SaveFile(document, iName.Bytes()) ? S_OK : E_FAIL;
}

HRESULT CATDocumentServices::Remove(CATDocument& iDocument, int iFlag) {
  if (vlx::host::Enter(op::Remove, &iDocument) != Outcome::Proceed) return E_FAIL;
  op::Remove.Record([&] { return std::vector<std::string>{vlx::host::Flag(iFlag)}; });
  vlx::host::Document* document = vlx::host::HostDocumentOf(&iDocument);
  vlx::host::Session& session = vlx::host::CurrentSession();
  const auto& documents = session.Documents();
  // Matches by address against the session's list, so a document that is not open there, such as
  // one already removed, gives E_FAIL and the session is left alone.
  const bool open = std::any_of(documents.begin(), documents.end(),
                                [&](const vlx::host::Ref<vlx::host::Document>& d) { return d.get() == document; });
  if (!open) return E_FAIL;
  session.Remove(document);
  return S_OK;
}
