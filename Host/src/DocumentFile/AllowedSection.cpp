// The pairs of products allowed to touch: "allowedContacts", each {"first": PATH,
// "second": PATH}, a path of instance names below the root joined by "/" (the root's own:
// the empty path).
#include "Internal.h"

namespace vlx::host::file::detail {

// Pairs are appended to the document's own list in file order. Each path is stored as the text
// read, without being looked up among the products here.
template <class V>
void ReadAllowedContacts(V value, const Where& where, Document& document, Reader& reader) {
  std::vector<Document::AllowedContact>& allowed = document.AllowedContacts();
  std::size_t i = 0;
  for (const V pairValue : reader.Array(value, where)) {
    const Where at = where.Element(i++);
    const auto pair = reader.Object(pairValue, at);
    reader.OnlyMembers(pair, {member::kFirst, member::kSecond}, at);
    // The pair is added first and filled in place; the reference is used only within this pass,
    // since the next emplace_back may move the vector's storage.
    Document::AllowedContact& made = allowed.emplace_back();
    made.first = reader.String(reader.Required(pair, member::kFirst, at), at.Member(member::kFirst));
    made.second = reader.String(reader.Required(pair, member::kSecond, at), at.Member(member::kSecond));
  }
}

template void ReadAllowedContacts(BoostValue, const Where&, Document&, Reader&);
#if VLX_HOST_FAST_PARSE
template void ReadAllowedContacts(SimdValue, const Where&, Document&, Reader&);
#endif

// With no pairs the member is left out altogether, and the count is taken before anything is
// written.
void WriteAllowedContacts(const Document& document, const Where& where, const std::filesystem::path&,
                          Writer& writer) {
  const std::vector<Document::AllowedContact>& allowed = document.AllowedContacts();
  if (allowed.empty()) return;
  writer.Count(allowed.size(), where);
  writer.Member(member::kAllowedContacts, 2);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Document::AllowedContact& pair : allowed) {
    const Where at = where.Element(i);
    // The place is taken from i before i++ advances it, so both speak of the same pair: pair 0
    // gets no comma, pair 1 and later ones get one before them.
    writer.Raw(i++ ? ",\n    { " : "\n    { ");
    writer.Key(member::kFirst);
    writer.String(pair.first, at.Member(member::kFirst));
    writer.Raw(", ");
    writer.Key(member::kSecond);
    writer.String(pair.second, at.Member(member::kSecond));
    writer.Raw(" }");
  }
  writer.Raw("\n  ]");
}

}  // namespace vlx::host::file::detail
