// Documents: their state, roots, root container, and the objects they own by kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "CATDocument.h"
#include "CATIDocRoots.h"
#include "CATILinkableObject.h"
#include "CATInit.h"
#include "HostContainer.h"
#include "HostFiles.h"
#include "HostProduct.h"
#include "HostReplay.h"

namespace vlx::host {

class Document final : public HostObject<CATDocument, CATILinkableObject, CATIDocRoots, CATInit, CATIReplayFactory> {
 public:
  // A document of class className ("CATProduct", "CATPart", "cgr", "CATSpecClip",
  // or any other) with an empty root container and no roots.
  Document(std::string className, CATUnicodeString storageName);
  // Every object of the document learns that it is gone, also those still held elsewhere.
  ~Document() override;

  // CATDocument
  CATUnicodeString StorageName() override;
  int DocReadOnly() override;
  unsigned char IsDirty() override;
  void SetDirty(unsigned char iDirty) override;
  // CATILinkableObject: a document is its own document.
  CATDocument* GetDocument() override;
  // CATIDocRoots
  CATListValCATBaseUnknown_var* GiveDocRoots() override;
  // CATInit
  void Init(int iDestroyExistingData) override;
  CATBaseUnknown* GetRootContainer(const char* iInterfaceName) override;
  // CATIReplayFactory
  HRESULT GetReplays(CATListPtrCATIReplay& ioList) override;

  void SetReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }
  bool ReadOnly() const noexcept { return readOnly_; }
  // The host's own change of the modified state (not the counted SetDirty).
  void SetModified(bool modified) noexcept { dirty_ = modified ? 1 : 0; }
  bool Modified() const noexcept { return dirty_ != 0; }
  const CATUnicodeString& Storage() const noexcept { return storageName_; }
  // A new name forgets the file the document was read from (OnDisk is Anything again).
  // The session's index of open files learns the new name (HostDocument.cpp).
  void SetStorageName(CATUnicodeString name);
  // What a save over its storage name may replace: the file it was read from or last
  // written to (a save refuses when that file changed on disk meanwhile), nothing (a
  // file that must not exist yet), or anything (a document made in memory).
  void SetOnDisk(const files::Expect& expect) noexcept { onDisk_ = expect; }
  const files::Expect& OnDisk() const noexcept { return onDisk_; }
  // The roots that GiveDocRoots lists, in order; an element may be empty.
  std::vector<CATBaseUnknown_var>& Roots() noexcept { return roots_; }
  const std::vector<CATBaseUnknown_var>& Roots() const noexcept { return roots_; }
  Container& RootContainer() noexcept { return *rootContainer_; }
  const Container& RootContainer() const noexcept { return *rootContainer_; }
  // Makes the document's root container a part container holding a new part.
  Part* MakePartContainer() { return rootContainer_->MakePartContainer(); }

  // New objects owned by this document: a product, a feature of the root container.
  Product* NewProduct(std::string partNumber);
  Feature* NewFeature(std::string alias, std::string type = "CATFeature") {
    return rootContainer_->NewFeature(std::move(alias), std::move(type));
  }
  // A new reference product appended to the roots.
  Product* AddRootProduct(std::string partNumber);
  // Takes a product out of the document (O(1)), and its shape representation with it;
  // false when it owns no such product.
  bool RemoveProduct(const Product* product) {
    shapes_.erase(product);
    return products_.Remove(product);
  }
  const Owned<Product>& Products() const noexcept { return products_; }

  // The shape representation of one of its products (a reference product: a root or a
  // component): the file of its binary glTF mesh (.glb), as the reader resolved it
  // against the folder of the document's file (file::NamedFile; the writer writes it
  // relative to the folder of the file it writes, and a relative file from the working
  // folder). Empty when the product has none; an empty file takes it away. Kept beside
  // the products, since few of them have one. Setting one for a product that is no
  // reference product of this document (which no file of it could keep) is refused with
  // std::invalid_argument.
  const std::string& ShapeRepresentation(const Product* product) const noexcept {
    static const std::string none;
    const auto found = shapes_.find(product);
    return found == shapes_.end() ? none : found->second;
  }
  void SetShapeRepresentation(const Product* product, std::string file);

  // A new applicative container of that name and type; a name the document already
  // holds is refused with std::invalid_argument.
  Container* NewContainer(std::string name, std::string type, std::string superType = "CATFeatCont");
  // The applicative container of that name (O(1)); null when there is none.
  Container* FindContainer(const std::string& name) const;
  // Takes the container out of the document; false when it holds no such container.
  bool RemoveContainer(const Container* container);
  const Owned<Container>& Containers() const noexcept { return containers_; }

  // A new replay of the document, after the others (see HostReplay.h).
  Replay* AddReplay(std::string alias);
  const std::vector<Ref<Replay>>& Replays() const noexcept { return replays_; }

  // The pairs of products that may touch (the file's "allowedContacts"): each names two
  // instances by their paths of instance names below the root ("Robot.1/Base.1"), as
  // written; nothing checks them against the tree, which the clash does.
  struct AllowedContact {
    std::string first, second;
  };
  std::vector<AllowedContact>& AllowedContacts() noexcept { return allowedContacts_; }
  const std::vector<AllowedContact>& AllowedContacts() const noexcept { return allowedContacts_; }

  // The link its objects share with it, and the pool they are allocated from.
  DocumentLink* Link() const noexcept { return link_.get(); }

 private:
  LinkHold link_;  // first: it goes after the objects below
  CATUnicodeString storageName_;
  files::Expect onDisk_;
  bool readOnly_ = false;
  unsigned char dirty_ = 0;
  std::vector<CATBaseUnknown_var> roots_;
  Owned<Product> products_;
  boost::unordered_flat_map<const Product*, std::string> shapes_;
  Owned<Container> containers_;  // applicative containers
  boost::unordered_flat_map<std::string, Container*> containersByName_;
  Ref<Container> rootContainer_;
  std::vector<Ref<Replay>> replays_;
  std::vector<AllowedContact> allowedContacts_;
};

}  // namespace vlx::host
