// The host stand-in's concrete objects: documents and what they hold. Tests and tools
// build them through the control surface (HostControl.h) and steer them through the
// members below; the library sees them only through the host interfaces.
#pragma once

#include <string>
#include <vector>

#include "CATDocument.h"
#include "CATError.h"
#include "CATIContainer.h"
#include "CATIDocRoots.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "CATInit.h"
#include "HostObject.h"

namespace vlx::host {

class Document;

// An object that belongs to a document (borrowed pointer; cleared when the document goes).
class DocumentMember {
 public:
  Document* OwnerDocument() const noexcept { return document_; }
  void DetachFromDocument() noexcept { document_ = nullptr; }

 protected:
  explicit DocumentMember(Document* document) noexcept : document_(document) {}
  ~DocumentMember() = default;
  CATDocument* LinkedDocument(const CATBaseUnknown* self);

 private:
  Document* document_;
};

// An object that answers nothing but CATBaseUnknown (e.g. a raised object that is no error).
class PlainObject final : public HostObject<CATBaseUnknown> {
 public:
  explicit PlainObject(std::string className);
};

class HostError final : public HostObject<CATError> {
 public:
  HostError(std::string className, std::string id, std::string message);
  const char* GetId() const override { return id_.c_str(); }
  CATUnicodeString GetNLSMessage() const override { return CATUnicodeString(message_); }

 private:
  std::string id_;
  std::string message_;
};

// A feature: an object of a document, or (document null) an object linked to none.
class Feature final : public HostObject<CATILinkableObject>, public DocumentMember {
 public:
  Feature(Document* document, std::string alias);
  CATDocument* GetDocument() override;
  const std::string& Alias() const noexcept { return alias_; }

 private:
  std::string alias_;
};

class Part final : public HostObject<CATIPrtPart, CATILinkableObject>, public DocumentMember {
 public:
  explicit Part(Document* document);
  CATDocument* GetDocument() override;
};

// A container. Only a part document's root container answers CATIPrtContainer.
class Container final : public HostObject<CATIContainer, CATIPrtContainer, CATInit, CATILinkableObject>,
                        public DocumentMember {
 public:
  Container(Document* document, std::string name, std::string type, bool partContainer);
  // CATIPrtContainer
  CATBaseUnknown_var GetPart() override;
  // CATInit
  void Init(int iDestroyExistingData) override;
  CATBaseUnknown* GetRootContainer(const char* iInterfaceName) override;
  // CATILinkableObject
  CATDocument* GetDocument() override;

  const std::string& Name() const noexcept { return name_; }
  const std::string& Type() const noexcept { return type_; }
  void SetPart(Ref<Part> part) { part_ = std::move(part); }
  int InitCount() const noexcept { return initCount_; }

 private:
  std::string name_;
  std::string type_;
  Ref<Part> part_;
  int initCount_ = 0;
};

// A product: a reference product (its own reference) or an instance of a reference.
class Product final : public HostObject<CATIProduct, CATILinkableObject>, public DocumentMember {
 public:
  Product(Document* document, std::string partNumber);
  // Children kept past their father (by handles of their own) then have no father.
  ~Product() override;
  // CATIProduct
  CATIProduct_var GetReferenceProduct() override;
  CATIProduct_var GetFatherProduct() override;
  CATListValCATBaseUnknown_var* GetChildren(const char* iInterfaceName) override;
  HRESULT IsReference() override;
  HRESULT GetPrdInstanceName(CATUnicodeString& oName) override;
  CATUnicodeString GetPartNumber() override;
  // CATILinkableObject
  CATDocument* GetDocument() override;

  // Adds an instance named instanceName under this product. Its reference is
  // `reference` (a reference product of this or another document), or none when the
  // reference's document is not loaded (then partNumber names it).
  Product* AddInstance(std::string instanceName, Product* reference, std::string partNumber = {});
  const std::vector<Ref<Product>>& Children() const noexcept { return children_; }
  Product* Father() const noexcept { return father_; }
  bool IsReferenceProduct() const noexcept { return isReference_; }
  void SetPartNumber(CATUnicodeString partNumber) { partNumber_ = std::move(partNumber); }
  void SetInstanceName(CATUnicodeString name) { instanceName_ = std::move(name); }

 private:
  CATUnicodeString partNumber_;
  CATUnicodeString instanceName_;
  Product* father_ = nullptr;       // borrowed: the father owns its children
  std::vector<Ref<Product>> children_;
  Ref<Product> reference_;          // instances only; empty when not loaded
  bool isReference_ = true;
};

class Document final : public HostObject<CATDocument, CATILinkableObject, CATIDocRoots, CATInit> {
 public:
  // A document of class className ("CATProduct", "CATPart", "cgr", "CATSpecClip",
  // or any other) with an empty root container and no roots.
  Document(std::string className, CATUnicodeString storageName);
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

  void SetReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }
  void SetStorageName(CATUnicodeString name) { storageName_ = std::move(name); }
  // The roots that GiveDocRoots lists, in order; an element may be empty.
  std::vector<CATBaseUnknown_var>& Roots() noexcept { return roots_; }
  Container& RootContainer() noexcept { return *rootContainer_; }
  // Makes the document's root container a part container holding a new part.
  Part* MakePartContainer();

  // New objects owned by this document.
  Product* NewProduct(std::string partNumber);
  Feature* NewFeature(std::string alias);
  // A new reference product appended to the roots.
  Product* AddRootProduct(std::string partNumber);
  // Holds object (a reference) as one of this document's own.
  void Keep(CATBaseUnknown_var object, DocumentMember* member);

 private:

  CATUnicodeString storageName_;
  bool readOnly_ = false;
  unsigned char dirty_ = 0;
  std::vector<CATBaseUnknown_var> roots_;
  Ref<Container> rootContainer_;
  std::vector<CATBaseUnknown_var> owned_;
  std::vector<DocumentMember*> members_;
};

}  // namespace vlx::host
