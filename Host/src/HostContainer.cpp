#include "HostContainer.h"
#include "HostOperations.h"

namespace vlx::host {

static_assert(sizeof(Feature) <= 256, "a feature stays small: a million of them are a document");

namespace {
const ClassInfo& FeatureClass() {
  static const ClassInfo& info = PermanentClass("CATFeature", {"CATBaseUnknown"});
  return info;
}
const ClassInfo& PartClass() {
  static const ClassInfo& info = PermanentClass("CATPart_Part", {"CATBaseUnknown"});
  return info;
}
const ClassInfo& ContainerClass() {
  static const ClassInfo& info = PermanentClass("CATContainer", {"CATBaseUnknown"});
  return info;
}
}  // namespace

Feature::Feature(Document* document, std::string alias, std::string type)
    : HostObject(FeatureClass()), DocumentMember(document), alias_(std::move(alias)), type_(std::move(type)) {}

CATDocument* Feature::GetDocument() { return LinkedDocument(GetSerial()); }

CATUnicodeString Feature::GetAlias() {
  if (op::GetAlias.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return CATUnicodeString(alias_);
}

Part::Part(Document* document) : HostObject(PartClass()), DocumentMember(document) {}

CATDocument* Part::GetDocument() { return LinkedDocument(GetSerial()); }

Container::Container(Document* document, std::string name, std::string type, std::string superType)
    : HostObject(ContainerClass()),
      DocumentMember(document),
      name_(std::move(name)),
      type_(std::move(type)),
      superType_(std::move(superType)) {
  SetAnswered(IID_CATIPrtContainer, false);  // until it becomes a part container
}

CATBaseUnknown_var Container::GetPart() {
  if (op::GetPart.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return part_.Handle();
}

void Container::Init(int iDestroyExistingData) {
  if (op::Init.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return;
  op::Init.Record([&] { return std::vector<std::string>{std::to_string(iDestroyExistingData)}; });
  ++initCount_;
}

CATBaseUnknown* Container::GetRootContainer(const char* iInterfaceName) {
  if (op::GetRootContainer.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  op::GetRootContainer.Record([&] { return std::vector<std::string>{iInterfaceName ? iInterfaceName : ""}; });
  return nullptr;  // a container has no root container of its own
}

CATDocument* Container::GetDocument() { return LinkedDocument(GetSerial()); }

Feature* Container::NewFeature(std::string alias, std::string type) {
  Feature* feature = features_.Add(Make<Feature>(OwnerDocument(), std::move(alias), std::move(type)));
  feature->SetHolder(this);
  return feature;
}

Part* Container::MakePartContainer() {
  if (!part_) {
    part_ = Make<Part>(OwnerDocument());
    name_ = "PartContainer";
    type_ = "CATPrtCont";
    SetAnswered(IID_CATIPrtContainer, true);
  }
  return part_.get();
}

}  // namespace vlx::host
