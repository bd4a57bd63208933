#include <algorithm>
#include <stdexcept>

#include "HostControl.h"

namespace vlx::host {

Document* Session::NewDocument(std::string className, CATUnicodeString storageName) {
  documents_.push_back(Make<Document>(std::move(className), std::move(storageName)));
  return documents_.back().get();
}

Document* Session::NewProductDocument(std::string partNumber, CATUnicodeString storageName) {
  Document* document = NewDocument("CATProduct", std::move(storageName));
  document->AddRootProduct(std::move(partNumber));
  return document;
}

Document* Session::NewPartDocument(std::string partNumber, CATUnicodeString storageName) {
  Document* document = NewDocument("CATPart", std::move(storageName));
  document->AddRootProduct(std::move(partNumber));
  document->MakePartContainer();
  return document;
}

void Session::Remove(Document* document) {
  std::erase_if(documents_, [&](const Ref<Document>& d) { return d.get() == document; });
}

void Session::Clear() {
  // Release in reverse order of creation so that later assemblies go before what they use.
  while (!documents_.empty()) documents_.pop_back();
}

Session& CurrentSession() {
  static Session session;
  return session;
}

Ref<Feature> NewUnlinkedObject(std::string alias) { return Make<Feature>(nullptr, std::move(alias)); }

Ref<PlainObject> NewPlainObject(std::string className) { return Make<PlainObject>(std::move(className)); }

Ref<HostError> NewError(std::string id, std::string message, std::string className) {
  return Make<HostError>(std::move(className), std::move(id), std::move(message));
}

PlainObject::PlainObject(std::string className) : HostObject(std::move(className), {"CATBaseUnknown"}) {}

HostError::HostError(std::string className, std::string id, std::string message)
    : HostObject(std::move(className), {"CATError", "CATBaseUnknown"}), id_(std::move(id)), message_(std::move(message)) {}

namespace {

ObjectCore& HostObjectOf(CATBaseUnknown* object, const char* what) {
  ObjectCore* core = object ? CoreOf(object) : nullptr;
  if (!core) throw std::invalid_argument(std::string(what) + ": the object is no host object");
  return *core;
}

}  // namespace

void Withhold(CATBaseUnknown* object, const IID& iid) { HostObjectOf(object, "Withhold").Withhold(iid); }

void Delegate(CATBaseUnknown* object, const IID& iid, CATBaseUnknown* other) {
  HostObjectOf(object, "Delegate").Delegate(iid, HostObjectOf(other, "Delegate"));
}

void AddKind(CATBaseUnknown* object, std::string className) {
  HostObjectOf(object, "AddKind").AddKind(std::move(className));
}

ULONG RefCount(CATBaseUnknown* object) { return HostObjectOf(object, "RefCount").RefCount(); }

}  // namespace vlx::host
