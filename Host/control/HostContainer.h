// Containers of a document and what they hold: features (HostFeature.h) and the part object.
#pragma once

#include <string>

#include "CATIContainer.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "CATInit.h"
#include "HostFeature.h"
#include "HostMember.h"

namespace vlx::host {

// The part object of a part document.
class Part final : public HostObject<CATIPrtPart, CATILinkableObject>, public DocumentMember {
 public:
  explicit Part(Document* document);
  CATDocument* GetDocument() override;
};

// A container and its features. Only a part container answers CATIPrtContainer.
class Container final : public HostObject<CATIContainer, CATIPrtContainer, CATInit, CATILinkableObject>,
                        public DocumentMember {
 public:
  Container(Document* document, std::string name, std::string type, std::string superType = "CATFeatCont");
  // Its features, still held elsewhere, are held by no container from now on.
  ~Container() override;
  // CATIContainer: the features of type iType. Outcome Null of the seam lists none.
  HRESULT ListMembersHere(const char* iType, _SEQUENCE_CATBaseUnknown_ptr& oMembers) override;
  // CATIPrtContainer
  CATBaseUnknown_var GetPart() override;
  // CATInit
  void Init(int iDestroyExistingData) override;
  CATBaseUnknown* GetRootContainer(const char* iInterfaceName) override;
  // CATILinkableObject
  CATDocument* GetDocument() override;

  const std::string& Name() const noexcept { return name_; }
  const std::string& Type() const noexcept { return type_; }
  // The super-type given at creation ("CATFeatCont").
  const std::string& SuperType() const noexcept { return superType_; }
  int InitCount() const noexcept { return initCount_; }
  // A new feature of that type held by this container.
  Feature* NewFeature(std::string alias, std::string type = "CATFeature");
  // Takes the feature out of the container (O(1)); false when it holds no such feature.
  bool RemoveFeature(Feature* feature);
  // From now on a listing gives a null entry in place of the member it lists at index
  // (negative: none), as a host may for a member it cannot hand out.
  void SetNullEntryAt(int index) noexcept { nullEntryAt_ = index; }
  const Owned<Feature>& Features() const noexcept { return features_; }
  // Makes this a part container holding a new part (or gives the part it holds).
  Part* MakePartContainer();
  bool IsPartContainer() const noexcept { return static_cast<bool>(part_); }

 private:
  std::string name_;
  std::string type_;
  std::string superType_;
  Owned<Feature> features_;
  Ref<Part> part_;
  int initCount_ = 0;
  int nullEntryAt_ = -1;
};

}  // namespace vlx::host
