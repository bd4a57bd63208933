// The root and its tree: "root", a reference product of the document with its children,
// each an instance of another file's root or of a component defined in this file; a
// reference product may name its shape representation.
#include "Internal.h"
#include "VLXPlatform.h"

namespace vlx::host::file::detail {
namespace {

// A reference product's shape representation, when its object names one: kept as the
// file that the name means from the document's file (NamedFile, as a child's file).
template <class O>
void ReadShapeRepresentation(const O& object, const Where& where, const Product& product, Document& document,
                             Reader& reader) {
  const auto value = object.Find(member::kShapeRepresentation);
  if (!value) return;
  const Where at = where.Member(member::kShapeRepresentation);
  std::string name = reader.String(value, at);
  if (name.empty()) Refuse(at, "the file name is empty");
  document.SetShapeRepresentation(&product, NamedFile(name, document.Storage().Bytes()));
}

// file named relative to folder (the folder of the file being written; as it is when
// there is none). Both are made absolute first, so that a relative file (of a document
// read from no file) is taken from the working folder.
std::string NameFrom(const std::string& file, const std::filesystem::path& folder) {
  if (folder.empty()) return file;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::PathOf(file), error);
  const std::filesystem::path from = error ? folder : std::filesystem::absolute(folder, error);
  if (error) return file;
  return platform::GenericTextOf(absolute.lexically_normal().lexically_relative(from.lexically_normal()));
}

// The shape representation of product after its part number, when it has one.
void WriteShapeRepresentation(const Product& product, const Document& document, int indent, const Where& where,
                              const std::filesystem::path& folder, Writer& writer) {
  const std::string& file = document.ShapeRepresentation(&product);
  if (file.empty()) return;
  writer.Member(member::kShapeRepresentation, indent);
  writer.String(NameFrom(file, folder), where.Member(member::kShapeRepresentation));
}

// The instances under father: each either of another file's root ("file", with the part
// number written beside it for when that file is not loaded) or of a component defined
// here ("component", a reference product of this document with children of its own).
template <class V>
void ReadChildren(V value, const Where& where, Product& father, Document& document, Reader& reader) {
  const auto children = reader.Array(value, where);
  father.ReserveChildren(father.Children().size() + children.Size());
  std::size_t i = 0;
  for (const V childValue : children) {
    const Where at = where.Element(i++);
    const auto child = reader.Object(childValue, at);
    reader.OnlyMembers(
        child, {member::kInstance, member::kFile, member::kPartNumber, member::kComponent, member::kPosition}, at);
    std::string instance = reader.String(reader.Required(child, member::kInstance, at), at.Member(member::kInstance));
    const V file = child.Find(member::kFile);
    const V component = child.Find(member::kComponent);
    if (!file == !component)
      Refuse(at, "a child names either a " + Quoted(member::kFile) + " or a " + Quoted(member::kComponent));
    const V placement = child.Find(member::kPosition);
    const Product::Position position =
        placement ? ReadPosition(placement, at.Member(member::kPosition)) : Product::kIdentity;
    if (file) {
      const std::string_view name = reader.StringView(file, at.Member(member::kFile));
      if (name.empty()) Refuse(at.Member(member::kFile), "the file name is empty");
      const V partNumberValue = child.Find(member::kPartNumber);
      const std::string_view partNumber =
          partNumberValue ? reader.StringView(partNumberValue, at.Member(member::kPartNumber)) : std::string_view();
      Product* made = father.AddInstance(std::move(instance), nullptr);
      if (!partNumber.empty()) made->SetPartNumber(reader.PartNumberText(partNumber));
      made->ShareReferenceFile(reader.FileText(name));
      made->SetPlacement(position);
      reader.Referenced(*made);
      continue;
    }
    if (child.Find(member::kPartNumber)) Refuse(at.Member(member::kPartNumber), "a component's part number is its own");
    const Where inside = at.Member(member::kComponent);
    const auto defined = reader.Object(component, inside);
    reader.OnlyMembers(defined, {member::kPartNumber, member::kShapeRepresentation, member::kChildren}, inside);
    reader.Count(1, inside);
    Product* reference = document.NewProduct(
        reader.String(reader.Required(defined, member::kPartNumber, inside), inside.Member(member::kPartNumber)));
    ReadShapeRepresentation(defined, inside, *reference, document, reader);
    if (const V grandChildren = defined.Find(member::kChildren))
      ReadChildren(grandChildren, inside.Member(member::kChildren), *reference, document, reader);
    father.AddInstance(std::move(instance), reference)->SetPlacement(position);
  }
}

// The file that holds reference, named relative to folder (the folder of the file being
// written); empty when it is in no file.
std::string FileOf(const Product& reference, const std::filesystem::path& folder) {
  const Document* document = reference.OwnerDocument();
  if (!document || document->Storage().IsNull()) return {};
  const std::filesystem::path file = platform::PathOf(document->Storage().Bytes());
  return platform::GenericTextOf(folder.empty() ? file : file.lexically_relative(folder));
}

void WriteChildren(const Product& father, const Document& document, int indent, const Where& where,
                   const std::filesystem::path& folder, Writer& writer) {
  writer.Count(father.Children().size(), where);
  writer.Nest(where);
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Product>& child : father.Children()) {
    const Where at = where.Element(i);
    writer.Raw(i++ ? ",\n" : "\n");
    writer.Raw(pad + "  {");
    writer.Member(member::kInstance, indent + 4, true);
    writer.String(child->InstanceName().Bytes(), at.Member(member::kInstance));
    const Product* reference = child->Reference();
    writer.Nest(at);
    if (reference && reference->OwnerDocument() == &document) {
      const Where inside = at.Member(member::kComponent);
      writer.Nest(inside);
      writer.Member(member::kComponent, indent + 4);
      writer.Raw("{");
      writer.Member(member::kPartNumber, indent + 6, true);
      writer.String(reference->PartNumber().Bytes(), inside.Member(member::kPartNumber));
      WriteShapeRepresentation(*reference, document, indent + 6, inside, folder, writer);
      if (!reference->Children().empty()) {
        writer.Member(member::kChildren, indent + 6);
        WriteChildren(*reference, document, indent + 6, inside.Member(member::kChildren), folder, writer);
      }
      writer.Raw("\n" + pad + "    }");
    } else {
      // Another file's root, or a reference not loaded: the file as it was read.
      std::string file = reference ? FileOf(*reference, folder) : child->ReferenceFile();
      if (file.empty())
        writer.Problem(at, "the reference of " + Quoted(child->InstanceName().Bytes()) + " is in no file");
      writer.Member(member::kFile, indent + 4);
      writer.String(file, at.Member(member::kFile));
      writer.Member(member::kPartNumber, indent + 4);
      writer.String(child->PartNumber().Bytes(), at.Member(member::kPartNumber));
    }
    WritePosition(*child, indent + 4, at.Member(member::kPosition), writer);
    writer.Raw(" }");
  }
  writer.Raw("\n" + pad + "]");
}

}  // namespace

template <class V>
void ReadRoot(V value, const Where& where, Document& document, Reader& reader) {
  const auto root = reader.Object(value, where);
  reader.OnlyMembers(root, {member::kPartNumber, member::kShapeRepresentation, member::kChildren}, where);
  reader.Count(1, where);
  Product* product = document.AddRootProduct(
      reader.String(reader.Required(root, member::kPartNumber, where), where.Member(member::kPartNumber)));
  ReadShapeRepresentation(root, where, *product, document, reader);
  if (const V children = root.Find(member::kChildren))
    ReadChildren(children, where.Member(member::kChildren), *product, document, reader);
}

template void ReadRoot(BoostValue, const Where&, Document&, Reader&);
#if VLX_HOST_FAST_PARSE
template void ReadRoot(SimdValue, const Where&, Document&, Reader&);
#endif

// The document's one root, a reference product of its own, with its tree: components
// inline, other files' roots by their file names.
void WriteRoot(const Document& document, const Where& where, const std::filesystem::path& folder, Writer& writer) {
  const std::vector<CATBaseUnknown_var>& roots = document.Roots();
  if (roots.empty()) return;
  if (roots.size() > 1)
    writer.Problem(where, "the document has " + std::to_string(roots.size()) + " roots, a file holds one");
  const auto* product = roots.front().IsNull() ? nullptr : dynamic_cast<const Product*>(roots.front().get());
  if (!product || product->OwnerDocument() != &document || !product->IsReferenceProduct()) {
    writer.Problem(where, "the document's root is no reference product of its own");
    return;
  }
  writer.Count(1, where);
  writer.Member(member::kRoot, 2);
  writer.Raw("{");
  writer.Member(member::kPartNumber, 4, true);
  writer.String(product->PartNumber().Bytes(), where.Member(member::kPartNumber));
  WriteShapeRepresentation(*product, document, 4, where, folder, writer);
  if (!product->Children().empty()) {
    writer.Member(member::kChildren, 4);
    WriteChildren(*product, document, 4, where.Member(member::kChildren), folder, writer);
  }
  writer.Raw("\n  }");
}

}  // namespace vlx::host::file::detail
