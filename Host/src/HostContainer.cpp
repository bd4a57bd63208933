// Containers and what they hold: features and the part object.
#include <cstdint>
#include <limits>
#include <string>

#include "HostContainer.h"
#include "HostDocument.h"
#include "HostOperations.h"

namespace vlx::host {

namespace {
// The class is looked up on the first call and kept by reference in a function static, so parts
// made later share it without passing the name and bases again.
const ClassInfo& PartClass() {
  static const ClassInfo& info = PermanentClass("CATPart_Part", {"CATBaseUnknown"});
  return info;
}
const ClassInfo& ContainerClass() {
  static const ClassInfo& info = PermanentClass("CATContainer", {"CATBaseUnknown"});
  return info;
}
}  // namespace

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

// A planned fault of either kind gives an empty handle, since this call has no result code to tell
// Fail from Null.
CATBaseUnknown_var Container::GetPart() {
  if (op::GetPart.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return part_.Handle();
}

// Destroys nothing, whatever the argument says: the value is only recorded, and the calls that
// pass the seam are counted.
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

// The list holds the reference that keeps the feature alive; the pointer returned is borrowed. The
// holder set here is how Feature::DeleteNow finds the container to leave.
Feature* Container::NewFeature(std::string alias, std::string type) {
  Feature* feature = features_.Add(Make<Feature>(OwnerDocument(), std::move(alias), std::move(type)));
  feature->SetHolder(this);
  return feature;
}

// Turns this container into a part container on the first call: the part is made, and
// IID_CATIPrtContainer, switched off in the constructor, is answered from then on. Later calls
// change nothing and return the same part, as a borrowed pointer.
Part* Container::MakePartContainer() {
  if (!part_) {
    part_ = Make<Part>(OwnerDocument());
    name_ = "PartContainer";
    type_ = "CATPrtCont";
    SetAnswered(IID_CATIPrtContainer, true);
  }
  return part_.get();
}

// ---- members of a container ------------------------------------------------------------------

Container::~Container() {
  // A feature can outlive its container when someone else holds a reference. Its holder is a plain
  // pointer, so it is cleared here, or a later DeleteNow would call into a container that is gone.
  for (const Ref<Feature>& feature : features_) feature->SetHolder(nullptr);
}

bool Container::RemoveFeature(Feature* feature) {
  if (!features_.Contains(feature)) return false;
  // Cleared before the removal, because the list may hold the last reference and the feature may
  // not exist afterwards.
  feature->SetHolder(nullptr);
  return features_.Remove(feature);
}

// Appends the features whose type equals iType to what oMembers already holds. It works in two
// passes, counting first, so that the size is checked and reserved before the first append. A Null
// outcome reports S_OK and appends nothing.
HRESULT Container::ListMembersHere(const char* iType, _SEQUENCE_CATBaseUnknown_ptr& oMembers) {
  switch (op::ListMembersHere.Enter([this] { return GetSerial(); })) {
    case Outcome::Fail: return E_FAIL;
    case Outcome::Null: return S_OK;
    case Outcome::Proceed: break;
  }
  // Recorded before the null check, so a call with a null type is still seen, as an empty string,
  // although it then fails.
  op::ListMembersHere.Record([&] { return std::vector<std::string>{iType ? iType : ""}; });
  if (!iType) return E_FAIL;
  const std::string_view type(iType);
  std::size_t count = 0;
  for (const Ref<Feature>& feature : features_)
    if (feature->Type() == type) ++count;
  // What the 32-bit length can still take: with 10 entries present, 2147483647 - 10 = 2147483637.
  // The check against it keeps the cast and the sum in the reserve below from overflowing.
  const auto room =
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - static_cast<std::size_t>(oMembers.length());
  if (count > room) return E_FAIL;  // more than a sequence can count
  oMembers.reserve(static_cast<std::int32_t>(count) + oMembers.length());
  int index = 0;
  for (const Ref<Feature>& feature : features_) {
    if (feature->Type() != type) continue;
    // The index counts matching features only. With nullEntryAt_ at 1 and three matches, the
    // sequence receives the first, a null and the third; a negative value matches no entry.
    if (index++ == nullEntryAt_) {
      oMembers.append(nullptr);
      continue;
    }
    // The sequence is given a plain pointer, so a reference is taken for each feature handed out;
    // a null entry has none.
    feature->AddRef();
    oMembers.append(feature->Self());
  }
  return S_OK;
}

}  // namespace vlx::host
