// Containers of a document and what they hold: features and the part object.
#pragma once

#include <string>

#include "CATIAlias.h"
#include "CATIContainer.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "CATInit.h"
#include "HostMember.h"

namespace vlx::host {

// A feature: an object of a document, or (document null) an object linked to none.
class Feature final : public HostObject<CATILinkableObject, CATIAlias>, public DocumentMember {
 public:
  Feature(Document* document, std::string alias, std::string type = "CATFeature");
  CATDocument* GetDocument() override;
  // CATIAlias
  CATUnicodeString GetAlias() override;
  const std::string& Alias() const noexcept { return alias_; }
  // The feature's type, e.g. "CATIConnector".
  const std::string& Type() const noexcept { return type_; }

 private:
  std::string alias_;
  std::string type_;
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
  bool RemoveFeature(const Feature* feature) { return features_.Remove(feature); }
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
};

}  // namespace vlx::host
