// A child's placement in its father: "position", the 3x3 rotation column by column and
// then the translation in millimetres, left out when it is the identity.
#include <bit>
#include <cmath>
#include <cstdint>

#include "Internal.h"

namespace vlx::host::file::detail {
namespace {

// True when the placement is the identity bit for bit (a -0.0 is written).
bool IsIdentity(const Product::Position& position) {
  for (std::size_t i = 0; i < position.size(); ++i)
    if (std::bit_cast<std::uint64_t>(position[i]) != std::bit_cast<std::uint64_t>(Product::kIdentity[i])) return false;
  return true;
}

}  // namespace

// 12 finite numbers, the rotation column by column and then the translation. Not counted
// as elements: its size is fixed.
template <class V>
Product::Position ReadPosition(V value, const Where& where) {
  if (!value.IsArray()) Refuse(where, "expected an array of 12 numbers, found " + KindOf(value));
  const auto values = value.GetArray();
  if (values.Size() != 12)
    Refuse(where, "expected 12 numbers (rotation then translation), found " + std::to_string(values.Size()));
  Product::Position position{};
  std::size_t i = 0;
  for (const V number : values) {
    position[i] = Number(number, where.Element(i));
    ++i;
  }
  return position;
}

template Product::Position ReadPosition(BoostValue, const Where&);
#if VLX_HOST_FAST_PARSE
template Product::Position ReadPosition(SimdValue, const Where&);
#endif

void WritePosition(const Product& child, int indent, const Where& where, Writer& writer) {
  const Product::Position& position = child.Placement();
  if (IsIdentity(position)) return;
  writer.Nest(where);
  writer.Member(member::kPosition, indent);
  writer.Raw("[");
  for (std::size_t i = 0; i < position.size(); ++i) {
    if (!std::isfinite(position[i])) writer.Problem(where.Element(i), "the number is not finite");
    if (i) writer.Raw(", ");
    AppendNumber(writer.Out(), position[i], NumberForm::Position);
  }
  writer.Raw("]");
}

}  // namespace vlx::host::file::detail
