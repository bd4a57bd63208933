// The replays: "replays", each with its channels; a product-move channel names its moved
// product by alias and holds its samples, [time, v0, ..., v11] each.
#include <array>
#include <cmath>

#include "Internal.h"

namespace vlx::host::file::detail {
namespace {

// The product of this document's tree (the root, the instances under it, and inside
// components) whose alias is alias, depth first; null when there is none.
const Product* FindMoved(const Document& document, const std::string& alias) {
  if (document.Roots().empty()) return nullptr;
  const auto* root = dynamic_cast<const Product*>(document.Roots().front().get());
  std::vector<const Product*> pending;
  if (root) pending.push_back(root);
  // Walks the tree with its own stack instead of recursion, so a deeply nested tree does not use
  // up the call stack. A root that is not a Product leaves the stack empty and the search ends in
  // null.
  while (!pending.empty()) {
    const Product* product = pending.back();
    pending.pop_back();
    if (product->Alias().Bytes() == alias) return product;
    // A reference product holds its children itself, while an instance has them through its
    // reference. Only the children get pushed, so a component's reference product is passed
    // through without its own alias being compared.
    const Product* inside = product->IsReferenceProduct() ? product : product->Reference();
    // An instance without a reference, or one whose reference belongs to another document, can
    // itself match, but the search does not go below it: products inside other files are not found
    // here.
    if (!inside || (inside != product && inside->OwnerDocument() != &document)) continue;
    const std::vector<Ref<Product>>& children = inside->Children();
    // Pushed last to first so that the first child is popped first. With children A and B, B is
    // pushed before A, and A's whole subtree is searched before B. This fixes which product wins
    // when two share an alias.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
  }
  return nullptr;
}

// A sample is the array [time, v0, ..., v11]; the channel's samples count as one element each.
template <class V>
void ReadSamples(V value, const Where& where, ReplayChannel& channel, Reader& reader) {
  const auto samples = reader.Array(value, where);
  channel.Reserve(samples.Size());
  std::size_t s = 0;
  for (const V sampleValue : samples) {
    const Where at = where.Element(s++);
    if (!sampleValue.IsArray()) Refuse(at, "expected a sample array, found " + KindOf(sampleValue));
    const auto sample = sampleValue.GetArray();
    // The exact size is checked before the copy below, which fills a fixed array of 13 without a
    // bounds check of its own.
    if (sample.Size() != 13)
      Refuse(at, "a sample holds the time and 12 values, not " + std::to_string(sample.Size()) + " numbers");
    std::array<V, 13> numbers;
    std::size_t n = 0;
    for (const V number : sample) numbers[n++] = number;
    Position values{};
    // Entry 0 is the time, so v0 comes from entry 1 and v11 from entry 12. The location uses the
    // same shifted index, so a message points at the entry's place in the file's array.
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = Number(numbers[k + 1], at.Element(k + 1));
    channel.AddSample(Number(numbers[0], at.Element(0)), values);
  }
}

// A sample's number; refused when not finite: JSON has no number for NaN or an infinity.
void WriteSampleNumber(double value, const Where& where, Writer& writer) {
  if (!std::isfinite(value)) {
    writer.Problem(where, std::string(std::isnan(value) ? "NaN" : "an infinity") +
                              ", which a document file cannot hold (JSON has no number for it)");
    // The null fills the slot, so the sample keeps its 13 entries and the commas around it stay
    // right.
    writer.Raw("null");
    return;
  }
  AppendNumber(writer.Out(), value, NumberForm::Fraction);
}

}  // namespace

// The root must already be in the document: a moved product is looked up in its tree while the
// channel is read, and with no root every product-move channel is refused.
template <class V>
void ReadReplays(V value, const Where& where, Document& document, Reader& reader) {
  std::size_t i = 0;
  for (const V replayValue : reader.Array(value, where)) {
    const Where at = where.Element(i++);
    const auto replay = reader.Object(replayValue, at);
    reader.OnlyMembers(replay, {member::kAlias, member::kChannels}, at);
    Replay* made =
        document.AddReplay(reader.String(reader.Required(replay, member::kAlias, at), at.Member(member::kAlias)));
    const V channels = replay.Find(member::kChannels);
    if (!channels) continue;
    const Where inside = at.Member(member::kChannels);
    std::size_t c = 0;
    for (const V channelValue : reader.Array(channels, inside)) {
      const Where channelAt = inside.Element(c++);
      const auto channel = reader.Object(channelValue, channelAt);
      reader.OnlyMembers(channel, {member::kProductMove, member::kSamples, member::kKind}, channelAt);
      const V moved = channel.Find(member::kProductMove);
      // The presence of "productMove" decides the kind of channel. Without it, "kind" is required
      // and must be "other"; with it, "kind" is refused, so a channel cannot claim to be both.
      if (!moved) {
        if (channel.Find(member::kSamples)) Refuse(channelAt, "only a product-move channel holds samples");
        const std::string kind =
            reader.String(reader.Required(channel, member::kKind, channelAt), channelAt.Member(member::kKind));
        if (kind != value::kOtherKind)
          Refuse(channelAt.Member(member::kKind), "expected " + Quoted(value::kOtherKind) + ", found " + Quoted(kind));
        made->AddOtherChannel();
        continue;
      }
      if (channel.Find(member::kKind)) Refuse(channelAt, "a product-move channel has no " + Quoted(member::kKind));
      const std::string alias = reader.String(moved, channelAt.Member(member::kProductMove));
      const Product* product = FindMoved(document, alias);
      if (!product)
        Refuse(channelAt.Member(member::kProductMove), "no product of the document is named " + Quoted(alias));
      // FindMoved gives a const pointer because WriteReplays calls it with a const document; here
      // the document is open to change, so the const is cast away for the channel.
      ReplayChannel* productMove = made->AddProductMove(const_cast<Product*>(product));
      // Samples may be left out, which gives a channel with none; WriteReplays leaves the member
      // out for such a channel in turn.
      if (const V samples = channel.Find(member::kSamples))
        ReadSamples(samples, channelAt.Member(member::kSamples), *productMove, reader);
    }
  }
}

// The template's body is in this source file, so it is instantiated here for each parser's value
// type, for callers elsewhere to link to.
template void ReadReplays(BoostValue, const Where&, Document&, Reader&);
#if VLX_HOST_FAST_PARSE
template void ReadReplays(SimdValue, const Where&, Document&, Reader&);
#endif

// The folder parameter has no name because replays refer to products by alias and hold no file
// names.
void WriteReplays(const Document& document, const Where& where, const std::filesystem::path&, Writer& writer) {
  if (document.Replays().empty()) return;
  writer.Count(document.Replays().size(), where);
  writer.Member(member::kReplays, 2);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Replay>& replay : document.Replays()) {
    const Where at = where.Element(i);
    // The location above is taken before i is raised here, so both use the same index. The first
    // entry gets no comma before it.
    writer.Raw(i++ ? ",\n    {" : "\n    {");
    writer.Member(member::kAlias, 6, true);
    writer.String(replay->Alias(), at.Member(member::kAlias));
    if (!replay->Channels().empty()) {
      const Where channelsAt = at.Member(member::kChannels);
      writer.Count(replay->Channels().size(), channelsAt);
      writer.Member(member::kChannels, 6);
      writer.Raw("[");
      std::size_t c = 0;
      for (const Ref<ReplayChannel>& channel : replay->Channels()) {
        const Where channelAt = channelsAt.Element(c);
        writer.Raw(c++ ? ",\n        { " : "\n        { ");
        if (!channel->IsProductMove()) {
          writer.Key(member::kKind);
          writer.String(value::kOtherKind, channelAt.Member(member::kKind));
          writer.Raw(" }");
          continue;
        }
        const Product* moved = channel->Moved();
        const std::string alias = moved ? moved->Alias().Bytes() : std::string();
        // The file keeps only the alias, so the lookup that ReadReplays will do is run here and
        // must lead back to the same object. If two products are named "Arm" and the channel moves
        // the second, FindMoved returns the first, and the mismatch is reported instead of the
        // motion passing to the wrong product on reading.
        if (!moved)
          writer.Problem(channelAt, "a product-move channel without a moved product");
        else if (FindMoved(document, alias) != moved)
          writer.Problem(channelAt, "the moved product " + Quoted(alias) +
                                        " is not the first product of the document's tree of that name");
        writer.Key(member::kProductMove);
        writer.String(alias, channelAt.Member(member::kProductMove));
        const std::vector<double>& samples = channel->Samples();
        const std::size_t count = channel->SampleCount();
        if (count != 0) {
          const Where samplesAt = channelAt.Member(member::kSamples);
          writer.Count(count, samplesAt);
          writer.Raw(", ");
          writer.Key(member::kSamples);
          writer.Raw("[");
          for (std::size_t s = 0; s < count; ++s) {
            writer.Raw(s ? ",\n          [" : "\n          [");
            for (std::size_t k = 0; k < 13; ++k) {
              if (k) writer.Raw(", ");
              // Samples lie one after another in a flat vector, 13 numbers each with the time
              // first: sample 2 starts at index 26, and its v0 is at 27.
              WriteSampleNumber(samples[s * 13 + k], samplesAt.Element(s).Element(k), writer);
            }
            writer.Raw("]");
          }
          writer.Raw("\n        ]");
        }
        writer.Raw(" }");
      }
      writer.Raw("\n      ]");
    }
    writer.Raw("\n    }");
  }
  writer.Raw("\n  ]");
}

}  // namespace vlx::host::file::detail
