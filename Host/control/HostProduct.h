// Products: reference products and their instances, the assembly tree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CATIAlias.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "HostMember.h"

namespace vlx::host {

// A product: a reference product (its own reference) or an instance of a reference.
class Product final : public HostObject<CATIProduct, CATILinkableObject, CATIAlias>, public DocumentMember {
 public:
  Product(Document* document, std::string partNumber);
  // Children kept past their father (by handles of their own) then have no father.
  ~Product() override;
  // CATIProduct
  CATIProduct_var GetReferenceProduct() override;
  CATIProduct_var GetFatherProduct() override;
  // The children answering the interface named; an instance of a loaded reference gives
  // the reference's children.
  CATListValCATBaseUnknown_var* GetChildren(const char* iInterfaceName) override;
  HRESULT IsReference() override;
  HRESULT GetPrdInstanceName(CATUnicodeString& oName) override;
  CATUnicodeString GetPartNumber() override;
  // CATILinkableObject
  CATDocument* GetDocument() override;
  // CATIAlias: the instance name of an instance, the part number of a reference.
  CATUnicodeString GetAlias() override;
  // The host's own reading of the alias (not the counted GetAlias).
  const CATUnicodeString& Alias() const noexcept { return isReference_ ? partNumber_ : instanceName_; }

  // Adds an instance named instanceName under this product. Its reference is
  // `reference` (a reference product of this or another document), or none when the
  // reference's document is not loaded (then partNumber names it). An instance that
  // would make the product its own ancestor (a reference cycle, which could never be
  // released) is refused with std::invalid_argument.
  Product* AddInstance(std::string instanceName, Product* reference, std::string partNumber = {});
  // Gives an instance made with no reference (its document was not loaded then) the
  // reference loaded since, whose part number it takes. Refused with
  // std::invalid_argument like AddInstance, and for a product that is no instance or has
  // a reference already.
  void LoadReference(Product* reference);
  const std::vector<Ref<Product>>& Children() const noexcept { return children_; }
  Product* Father() const noexcept { return father_; }
  Product* Reference() const noexcept { return isReference_ ? nullptr : reference_.get(); }
  bool IsReferenceProduct() const noexcept { return isReference_; }
  // The host's own reading of the part number (not the counted GetPartNumber).
  const CATUnicodeString& PartNumber() const noexcept { return partNumber_; }
  void SetPartNumber(CATUnicodeString partNumber) { partNumber_ = std::move(partNumber); }
  void SetInstanceName(CATUnicodeString name) { instanceName_ = std::move(name); }
  const CATUnicodeString& InstanceName() const noexcept { return instanceName_; }
  // Room for n children in all, as a reader that knows their number makes them.
  void ReserveChildren(std::size_t n) { children_.reserve(n); }
  // The file that holds an instance's reference, as its assembly's file names it.
  void SetReferenceFile(std::string file);
  // The same, sharing file's text (instances that name one file hold one text of it).
  void ShareReferenceFile(const CATUnicodeString& file);
  const std::string& ReferenceFile() const noexcept;
  // True when target is this product or lies below it, through children and the
  // references of instances.
  bool Reaches(const Product* target) const;
  // The instances whose reference this product is.
  std::uint32_t ReferencedBy() const noexcept { return referencedBy_; }

  // An instance's placement in its father: the 3x3 rotation column by column (the images
  // of the x, y and z axes), then the translation in millimetres. Identity by default.
  // Kept apart from the product once it is other than the identity: references and most
  // instances have none.
  using Position = std::array<double, 12>;
  static constexpr Position kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const Position& Placement() const noexcept { return extra_ ? extra_->position : kIdentity; }
  void SetPlacement(const Position& position);

 private:
  // What a walk reads first, next to the object's core, so that it shares its cache lines.
  std::vector<Ref<Product>> children_;
  Ref<Product> reference_;          // instances only; empty when not loaded
  Product* father_ = nullptr;       // borrowed: the father owns its children
  std::uint32_t referencedBy_ = 0;  // instances whose reference_ this is
  bool isReference_ = true;
  // A component keeps room for its first instance just before it in the pool (the
  // document's NewProduct): a walk then finds the reference beside the instance it came
  // through. The pool holds the room; this says that there is one.
  bool hasRoom_ = false;
  friend class Document;
  // What only some instances have: the file of their reference, a placement.
  struct Extra {
    CATUnicodeString referenceFile;
    Position position = kIdentity;
  };
  Extra& Extras();

  CATUnicodeString partNumber_;
  CATUnicodeString instanceName_;
  std::unique_ptr<Extra> extra_;  // null: no reference file, the identity
};

}  // namespace vlx::host
