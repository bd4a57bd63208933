// The applicative containers as the library reaches them; each passes the seam.
#include "CATApplicativeContainer.h"

#include <string>
#include <vector>

#include "HostDocument.h"
#include "HostOperations.h"
#include "HostSeam.h"

namespace vlx::host {
namespace {

// The host document behind a CATDocument; null for one the host did not make.
Document* HostDocumentOf(CATDocument* document) { return document ? dynamic_cast<Document*>(document) : nullptr; }

}  // namespace
}  // namespace vlx::host

using vlx::host::Outcome;
namespace op = vlx::host::op;

// Looks the container up by name and hands it out through iid. Clearing oContainer first means
// that a failing path leaves the caller with null, not with an old pointer.
HRESULT CATGetApplicativeContainer(CATBaseUnknown** oContainer, CATDocument* iDocument, const IID& iid,
                                   const CATUnicodeString& iName) {
  if (oContainer) *oContainer = nullptr;
  const Outcome outcome = vlx::host::Enter(op::GetApplicativeContainer, iDocument);
  if (outcome == Outcome::Fail) return E_FAIL;
  // Recorded after the Fail exit, so a call that the seam fails leaves no arguments, while one
  // with a Null outcome does.
  op::GetApplicativeContainer.Record([&] { return std::vector<std::string>{iid.name, iName.Bytes()}; });
  // Success with *oContainer still null: a caller has to test the pointer as well as the result.
  if (outcome == Outcome::Null) return S_OK;
  vlx::host::Document* document = vlx::host::HostDocumentOf(iDocument);
  vlx::host::Container* container = document ? document->FindContainer(iName.Bytes()) : nullptr;
  if (!oContainer || !container) return E_FAIL;
  *oContainer = container->AnswerHandle(iid).Detach();
  return *oContainer ? S_OK : E_NOINTERFACE;
}

HRESULT CATCreateApplicativeContainer(CATBaseUnknown** oContainer, CATDocument* iDocument, const char* iType,
                                      const IID& iid, const char* iSuperType, const CATUnicodeString& iName) {
  if (oContainer) *oContainer = nullptr;
  const Outcome outcome = vlx::host::Enter(op::CreateApplicativeContainer, iDocument);
  if (outcome == Outcome::Fail) return E_FAIL;
  op::CreateApplicativeContainer.Record([&] {
    // A std::string cannot be built from a null pointer, so absent types are recorded as empty
    // text.
    return std::vector<std::string>{iType ? iType : "", iid.name, iSuperType ? iSuperType : "", iName.Bytes()};
  });
  if (outcome == Outcome::Null) return S_OK;
  vlx::host::Document* document = vlx::host::HostDocumentOf(iDocument);
  // A name can be used once per document: creating "A" a second time gives E_FAIL and leaves the
  // first container untouched.
  if (!oContainer || !document || document->FindContainer(iName.Bytes())) return E_FAIL;
  vlx::host::Container* container =
      document->NewContainer(iName.Bytes(), iType ? iType : "", iSuperType ? iSuperType : "");
  // The document has already gained the container here, so it counts as modified even if iid then
  // gives E_NOINTERFACE.
  document->SetModified(true);
  *oContainer = container->AnswerHandle(iid).Detach();
  return *oContainer ? S_OK : E_NOINTERFACE;
}

HRESULT CATOmbPerformAfterContainerCreation(CATBaseUnknown* iContainer) {
  // With no pointer to give back, a Null outcome fails just as Fail does.
  if (vlx::host::Enter(op::PerformAfterContainerCreation, iContainer) != Outcome::Proceed) return E_FAIL;
  return iContainer ? S_OK : E_FAIL;
}
