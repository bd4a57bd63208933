/*
 * Holds a kinematics model in memory and writes it out as CSV or JSON. A system owns products,
 * which own instances, replays and counterparts; a replay maps each counterpart to a track of
 * samples. A reader asks a product for a replay and a counterpart by alias, then passes that
 * counterpart's address to the replay to get the track to fill. Adding a replay, counterpart or
 * track that exists gives back the existing one. The two writers walk the same tree in the order
 * of insertion.
 */
#include "VLXKinematicsModel.h"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <cmath>

namespace vlx::kin {

void Track::AddSample(double time, double v0, double v1, double v2, double v3, double v4, double v5, double v6,
                      double v7, double v8, double v9, double v10, double v11) {
  // A sample is 13 doubles in a row, the time first. The writers read data[s * kSampleStride + k],
  // so the stride must stay 13: v0 of sample 2 is at 2 * 13 + 1 = 27.
  data_.insert(data_.end(), {time, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11});
}

// The pointer must come from FindByAlias, since the cast cannot check its type. The lookup goes by
// address; one without a track gives null.
CVlxTrackItf* Replay::GetTrack(void* counterpart) { return FindTrack(static_cast<const Counterpart*>(counterpart)); }

Track* Replay::AddTrack(const Counterpart* counterpart) {
  if (Track* existing = FindTrack(counterpart)) return existing;
  // The track sits behind a unique_ptr, so the address kept in the index and by callers stays
  // valid when tracks_ grows.
  auto& made = tracks_.emplace_back(counterpart, std::make_unique<Track>());
  byCounterpart_.emplace(counterpart, made.second.get());
  return made.second.get();
}

Track* Replay::FindTrack(const Counterpart* counterpart) const {
  const auto it = byCounterpart_.find(counterpart);
  return it == byCounterpart_.end() ? nullptr : it->second;
}

CVlxProductItf* Instance::GetProduct() { return product_; }

CVlxListItf* Product::GetInstanceList() {
  if (instanceListWithheld_) return nullptr;
  // The list is a copy of the pointers, so instances added later do not appear in it.
  return system_.NewList(std::vector<void*>(instances_.begin(), instances_.end()));
}

void* Product::FindByAlias(const CVlxString& alias) { return FindCounterpart(alias); }

CVlxReplayItf* Product::FindReplayByAlias(const CVlxString& alias) { return FindReplay(alias); }

Instance* Product::AddInstance(CVlxString name, Product* product) {
  Instance* made = ownInstances_.emplace_back(std::make_unique<Instance>(std::move(name), product)).get();
  instances_.push_back(made);
  return made;
}

Replay* Product::AddReplay(CVlxString alias) {
  if (Replay* existing = FindReplay(alias)) return existing;
  // The key is copied before the alias is moved into the replay; the other way round it would be
  // read from a moved-from string.
  std::u16string key = alias.Wide();
  Replay* made = replays_.emplace_back(std::make_unique<Replay>(std::move(alias))).get();
  replaysByAlias_.emplace(std::move(key), made);
  return made;
}

Replay* Product::FindReplay(const CVlxString& alias) const {
  const auto it = replaysByAlias_.find(alias.Wide());
  return it == replaysByAlias_.end() ? nullptr : it->second;
}

Counterpart* Product::AddCounterpart(CVlxString alias) {
  if (Counterpart* existing = FindCounterpart(alias)) return existing;
  std::u16string key = alias.Wide();
  // The element's address goes into the index and out to callers, and tracks are keyed by it, so
  // counterparts_ must be a container that leaves its elements in place as it grows.
  Counterpart* made = &counterparts_.emplace_back(Counterpart{std::move(alias)});
  counterpartsByAlias_.emplace(std::move(key), made);
  return made;
}

Counterpart* Product::FindCounterpart(const CVlxString& alias) const {
  const auto it = counterpartsByAlias_.find(alias.Wide());
  return it == counterpartsByAlias_.end() ? nullptr : it->second;
}

CVlxListItf* System::GetProductList() {
  if (productListWithheld_) return nullptr;
  return NewList(std::vector<void*>(products_.begin(), products_.end()));
}

Product* System::AddProduct(CVlxString name) {
  Product* made = ownProducts_.emplace_back(std::make_unique<Product>(*this, std::move(name))).get();
  products_.push_back(made);
  return made;
}

// The system keeps the list, so its release count can still be read afterwards. Callers hold its
// address, so lists_ must not move its elements either.
List* System::NewList(std::vector<void*> items) { return &lists_.emplace_back(std::move(items)); }

long System::ListReleases() const noexcept {
  long releases = 0;
  for (const List& list : lists_) releases += list.Releases();
  return releases;
}

// Checks list by list because the sum hides errors: counts of 0 and 2 add up to 2 just as 1 and 1
// do. True when no list was made.
bool System::EveryListReleasedOnce() const noexcept {
  for (const List& list : lists_)
    if (list.Releases() != 1) return false;
  return true;
}

std::string DoubleText(double value, bool json) {
  // JSON has no literal for NaN or the infinities, so there they become quoted strings.
  if (std::isnan(value)) return json ? "\"NaN\"" : "nan";
  if (std::isinf(value)) return json ? (value > 0 ? "\"Infinity\"" : "\"-Infinity\"") : (value > 0 ? "inf" : "-inf");
  // The shortest digits that read back as the same double: 0.1 stays "0.1", while 3.0 gives "3",
  // which JSON output extends to "3.0".
  std::string text = fmt::format("{}", value);
  // "-0" or "3" would read back as a whole number, and -0 then as 0.
  if (json && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

namespace {

std::string Narrow(const CVlxString& text) { return text.ToString().Str(); }

// A CSV field: quoted, a quote doubled.
void AppendCsvText(std::string& out, const CVlxString& text) {
  out += '"';
  for (char c : Narrow(text)) {
    // The name a"b goes out as "a""b"; commas and line breaks need no escape inside the quotes.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonText(std::string& out, const CVlxString& text) {
  // The serializer adds the surrounding quotes as well as the escapes, so callers write none.
  out += boost::json::serialize(boost::json::string(Narrow(text)));
}

// The alias of the counterpart of a track.
const CVlxString& AliasOf(const Counterpart* counterpart) {
  // Static because the function returns a reference, which must outlive the call.
  static const CVlxString none;
  return counterpart ? counterpart->alias : none;
}

}  // namespace

// One row per sample, so a product, replay or track without samples leaves no trace here, though
// JSON shows it with an empty array.
std::string System::Csv() const {
  std::string out = "product,replay,counterpart,sample,time";
  for (std::size_t v = 0; v < kValuesPerSample; ++v) out += fmt::format(",v{}", v);
  out += '\n';
  for (const Product* product : products_) {
    if (!product) continue;
    for (const auto& replay : product->Replays()) {
      for (const auto& [counterpart, track] : replay->Tracks()) {
        const std::vector<double>& data = track->Data();
        for (std::size_t s = 0; s < track->Size(); ++s) {
          AppendCsvText(out, product->Name());
          out += ',';
          AppendCsvText(out, replay->Alias());
          out += ',';
          AppendCsvText(out, AliasOf(counterpart));
          out += fmt::format(",{}", s);
          for (std::size_t k = 0; k < kSampleStride; ++k) {
            out += ',';
            out += DoubleText(data[s * kSampleStride + k], false);
          }
          out += '\n';
        }
      }
    }
  }
  return out;
}

std::string System::Json() const {
  std::string out = "{\"products\": [";
  const char* productSeparator = "\n  ";
  for (const Product* product : products_) {
    // Skipped before the separator is written, so a null entry leaves no stray comma. Each
    // separator starts without a comma and gains one after the first element.
    if (!product) continue;
    out += productSeparator;
    productSeparator = ",\n  ";
    out += "{\"name\": ";
    AppendJsonText(out, product->Name());
    out += ", \"replays\": [";
    const char* replaySeparator = "\n    ";
    for (const auto& replay : product->Replays()) {
      out += replaySeparator;
      replaySeparator = ",\n    ";
      out += "{\"alias\": ";
      AppendJsonText(out, replay->Alias());
      out += ", \"tracks\": [";
      const char* trackSeparator = "\n      ";
      for (const auto& [counterpart, track] : replay->Tracks()) {
        out += trackSeparator;
        trackSeparator = ",\n      ";
        out += "{\"counterpart\": ";
        AppendJsonText(out, AliasOf(counterpart));
        out += ", \"samples\": [";
        const std::vector<double>& data = track->Data();
        for (std::size_t s = 0; s < track->Size(); ++s) {
          out += s ? ",\n        [" : "\n        [";
          for (std::size_t k = 0; k < kSampleStride; ++k) {
            if (k) out += ", ";
            out += DoubleText(data[s * kSampleStride + k], true);
          }
          out += ']';
        }
        out += "]}";
      }
      out += "]}";
    }
    out += "]}";
  }
  out += "\n]}\n";
  return out;
}

}  // namespace vlx::kin
