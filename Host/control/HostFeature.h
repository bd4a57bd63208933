// Features: objects of a document in its specification tree, or objects linked to none.
#pragma once

#include <string>

#include "CATIAlias.h"
#include "CATILinkableObject.h"
#include "CATISpecObject.h"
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

}  // namespace vlx::host
