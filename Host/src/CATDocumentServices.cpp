// The document services, the applicative containers and the session's document list as
// the library reaches them; each passes the seam.
#include <algorithm>

#include "CATApplicativeContainer.h"
#include "CATDocumentServices.h"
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
  oDocument = nullptr;
  const Outcome outcome = op::New.Enter();
  if (outcome == Outcome::Fail) return E_FAIL;
  op::New.Record([&] { return std::vector<std::string>{iType.Bytes()}; });
  if (outcome == Outcome::Null) return S_OK;
  // The kinds the host knows, each with a numbered default name as the host gives one.
  static int products = 0;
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

HRESULT CATDocumentServices::OpenDocument(const CATUnicodeString& iPath, CATDocument*& oDocument, int iBrowse) {
  oDocument = nullptr;
  const Outcome outcome = op::OpenDocument.Enter();
  if (outcome == Outcome::Fail) return E_FAIL;
  op::OpenDocument.Record([&] { return std::vector<std::string>{iPath.Bytes(), vlx::host::Flag(iBrowse)}; });
  if (outcome == Outcome::Null) return S_OK;
  oDocument = vlx::host::CurrentSession().OpenFile(iPath.Bytes());
  return oDocument ? S_OK : E_FAIL;
}

HRESULT CATDocumentServices::Save(CATDocument& iDocument, int iFlag) {
  if (vlx::host::Enter(op::Save, &iDocument) != Outcome::Proceed) return E_FAIL;
  vlx::host::Document* document = vlx::host::HostDocumentOf(&iDocument);
  op::Save.Record([&] {
    return std::vector<std::string>{document ? document->Storage().Bytes() : "", vlx::host::Flag(iFlag)};
  });
  return document && vlx::host::CurrentSession().SaveFile(document) ? S_OK : E_FAIL;
}

HRESULT CATDocumentServices::SaveAs(CATDocument& iDocument, const CATUnicodeString& iName,
                                    const CATUnicodeString& iFormat, int iFlag) {
  if (vlx::host::Enter(op::SaveAs, &iDocument) != Outcome::Proceed) return E_FAIL;
  op::SaveAs.Record([&] { return std::vector<std::string>{iName.Bytes(), iFormat.Bytes(), vlx::host::Flag(iFlag)}; });
  vlx::host::Document* document = vlx::host::HostDocumentOf(&iDocument);
  if (!document || iName.IsNull()) return E_FAIL;
  return vlx::host::CurrentSession().SaveFile(document, iName.Bytes()) ? S_OK : E_FAIL;
}

HRESULT CATDocumentServices::Remove(CATDocument& iDocument, int iFlag) {
  if (vlx::host::Enter(op::Remove, &iDocument) != Outcome::Proceed) return E_FAIL;
  op::Remove.Record([&] { return std::vector<std::string>{vlx::host::Flag(iFlag)}; });
  vlx::host::Document* document = vlx::host::HostDocumentOf(&iDocument);
  vlx::host::Session& session = vlx::host::CurrentSession();
  const auto& documents = session.Documents();
  const bool open = std::any_of(documents.begin(), documents.end(),
                                [&](const vlx::host::Ref<vlx::host::Document>& d) { return d.get() == document; });
  if (!open) return E_FAIL;
  session.Remove(document);
  return S_OK;
}

// ---- applicative containers ------------------------------------------------------------------

HRESULT CATGetApplicativeContainer(CATBaseUnknown** oContainer, CATDocument* iDocument, const IID& iid,
                                   const CATUnicodeString& iName) {
  if (oContainer) *oContainer = nullptr;
  const Outcome outcome = vlx::host::Enter(op::GetApplicativeContainer, iDocument);
  if (outcome == Outcome::Fail) return E_FAIL;
  op::GetApplicativeContainer.Record([&] { return std::vector<std::string>{iid.name, iName.Bytes()}; });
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
    return std::vector<std::string>{iType ? iType : "", iid.name, iSuperType ? iSuperType : "", iName.Bytes()};
  });
  if (outcome == Outcome::Null) return S_OK;
  vlx::host::Document* document = vlx::host::HostDocumentOf(iDocument);
  if (!oContainer || !document || document->FindContainer(iName.Bytes())) return E_FAIL;
  vlx::host::Container* container =
      document->NewContainer(iName.Bytes(), iType ? iType : "", iSuperType ? iSuperType : "");
  document->SetModified(true);
  *oContainer = container->AnswerHandle(iid).Detach();
  return *oContainer ? S_OK : E_NOINTERFACE;
}

HRESULT CATOmbPerformAfterContainerCreation(CATBaseUnknown* iContainer) {
  if (vlx::host::Enter(op::PerformAfterContainerCreation, iContainer) != Outcome::Proceed) return E_FAIL;
  return iContainer ? S_OK : E_FAIL;
}
