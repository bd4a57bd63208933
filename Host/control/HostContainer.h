// Containers of a document and what they hold: features and the part object.
#pragma once

#include <string>

#include "CATIAlias.h"
#include "CATIContainer.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "CATISpecObject.h"
#include "CATInit.h"
#include "HostLinks.h"
#include "HostMember.h"

namespace vlx::host {

class Container;

// A feature: an object of a document, or (document null) an object linked to none.
//
// In the specification tree a feature has at most one father and any number of
// components; it may point to other features (a link), and the features that point to
// it are its pointing objects. These relations hold borrowed pointers on both sides and
// are undone when either feature goes, so they never keep a feature alive.
class Feature final : public HostObject<CATILinkableObject, CATIAlias, CATISpecObject>, public DocumentMember {
 public:
  Feature(Document* document, std::string alias, std::string type = "CATFeature");
  ~Feature() override;
  CATDocument* GetDocument() override;
  // CATIAlias
  CATUnicodeString GetAlias() override;
  // CATISpecObject
  CATBaseUnknown* GetFather() override;
  HRESULT RemoveComponent(CATBaseUnknown* iComponent) override;
  CATListValCATBaseUnknown_var* ListPointingObjects(const IID& iFilter) override;
  HRESULT Delete() override;

  const std::string& Alias() const noexcept { return alias_; }
  // The feature's type, e.g. "CATIConnector".
  const std::string& Type() const noexcept { return type_; }
  // The name that document files give the feature; empty until one is given.
  const std::string& Id() const noexcept { return id_; }
  void SetId(std::string id) { id_ = std::move(id); }

  // The container that holds the feature; null once it was deleted or taken out.
  Container* Holder() const noexcept { return holder_; }
  // The father in the specification tree; null when none.
  Feature* Father() const noexcept { return father_; }
  // Makes father this feature's father (null: none), appending this to its components.
  // A father that is this feature or one of its components, down to any depth, is
  // refused with std::invalid_argument.
  void SetFather(Feature* father);
  // The components, in the order they were attached.
  const LinkSet<Feature>& Components() const noexcept { return components_; }
  // Makes this feature point to target; a second link to the same target is refused
  // with std::invalid_argument.
  void LinkTo(Feature* target);
  // False when this feature does not point to target.
  bool Unlink(Feature* target) noexcept;
  // The features this one points to, and those that point to it, in link order.
  const LinkSet<Feature>& PointsTo() const noexcept { return pointsTo_; }
  const LinkSet<Feature>& PointedBy() const noexcept { return pointedBy_; }
  // The deletion that Delete makes, without the seam: out of its container, its father
  // and every link (its components are left without a father); its document becomes
  // modified. False when it was deleted already.
  bool DeleteNow();
  // What the container does when it takes the feature in or out.
  void SetHolder(Container* holder) noexcept { holder_ = holder; }

 private:
  void DetachAll() noexcept;

  std::string alias_;
  std::string type_;
  std::string id_;
  Container* holder_ = nullptr;
  Feature* father_ = nullptr;
  LinkSet<Feature> components_;
  LinkSet<Feature> pointsTo_;
  LinkSet<Feature> pointedBy_;
  bool deleted_ = false;
};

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
