// An in-memory kinematics model behind the maker's interfaces (CVlxKinematicsItf.h):
// a system of products; each product with its instances, its replays by alias and the
// counterparts of the products its replays move, by alias; a replay with one track per
// counterpart. Tracks keep their samples in one contiguous buffer, time and 12 values
// per sample, and export them as CSV or JSON with every double written so that it
// reads back bit for bit.
//
// Lists handed out (GetProductList, GetInstanceList) stay owned by the system, which
// counts their Release calls so that a test sees each disposed of exactly once.
//
// Example: a cell whose arm moves in one replay.
//
//     vlx::kin::System system;
//     vlx::kin::Product* cell = system.AddProduct(u"Cell");
//     vlx::kin::Product* arm = system.AddProduct(u"Arm");
//     cell->AddInstance(u"Arm.1", arm);
//     vlx::kin::Replay* replay = cell->AddReplay(u"Replay.1");
//     vlx::kin::Track* track = replay->AddTrack(cell->AddCounterpart(u"Arm.1"));
//     ... VLXTraverseAndExtractCinematicData(root, &system) ...
//     assert(system.EveryListReleasedOnce());
//     std::string csv = system.Csv();
//
// Threading: one thread at a time; nothing here locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CVlxKinematicsItf.h"

namespace vlx::kin {

inline constexpr std::size_t kValuesPerSample = 12;
inline constexpr std::size_t kSampleStride = 1 + kValuesPerSample;  // the time, then the values

using Position = std::array<double, kValuesPerSample>;

// The samples of one counterpart in one replay, in the order they were added.
class Track final : public CVlxTrackItf {
 public:
  void AddSample(double time, double v0, double v1, double v2, double v3, double v4, double v5, double v6, double v7,
                 double v8, double v9, double v10, double v11) override;
  // Room for that many samples in all, so that adding them allocates nothing.
  void Reserve(std::size_t samples) { data_.reserve(samples * kSampleStride); }
  std::size_t Size() const noexcept { return data_.size() / kSampleStride; }
  double Time(std::size_t sample) const noexcept { return data_[sample * kSampleStride]; }
  // The 12 values of a sample.
  const double* Values(std::size_t sample) const noexcept { return data_.data() + sample * kSampleStride + 1; }
  // Every sample, kSampleStride doubles each.
  const std::vector<double>& Data() const noexcept { return data_; }
  void Clear() noexcept { data_.clear(); }

 private:
  std::vector<double> data_;
};

// What FindByAlias gives: the model's stand-in of a moved product.
struct Counterpart {
  CVlxString alias;
};

class Replay final : public CVlxReplayItf {
 public:
  explicit Replay(CVlxString alias) : alias_(std::move(alias)) {}
  CVlxTrackItf* GetTrack(void* counterpart) override;

  const CVlxString& Alias() const noexcept { return alias_; }
  // The track of counterpart, made when it has none yet.
  Track* AddTrack(const Counterpart* counterpart);
  // The track of counterpart; null when it has none.
  Track* FindTrack(const Counterpart* counterpart) const;
  // The tracks in the order they were made.
  const std::vector<std::pair<const Counterpart*, std::unique_ptr<Track>>>& Tracks() const noexcept { return tracks_; }

 private:
  CVlxString alias_;
  std::vector<std::pair<const Counterpart*, std::unique_ptr<Track>>> tracks_;
  std::unordered_map<const void*, Track*> byCounterpart_;
};

class System;
class Product;

class Instance final : public CVlxInstanceItf {
 public:
  Instance(CVlxString name, Product* product) : name_(std::move(name)), product_(product) {}
  const CVlxString& GetName() override { return name_; }
  CVlxProductItf* GetProduct() override;
  Product* Target() const noexcept { return product_; }

 private:
  CVlxString name_;
  Product* product_;
};

class Product final : public CVlxProductItf {
 public:
  Product(System& system, CVlxString name) : system_(system), name_(std::move(name)) {}
  const CVlxString& GetName() override { return name_; }
  CVlxListItf* GetInstanceList() override;
  void* FindByAlias(const CVlxString& alias) override;
  CVlxReplayItf* FindReplayByAlias(const CVlxString& alias) override;

  const CVlxString& Name() const noexcept { return name_; }
  // A new instance named name of product (null: an instance that gives no product).
  Instance* AddInstance(CVlxString name, Product* product);
  // An empty entry in the instance list, after the instances added so far.
  void AddEmptyInstanceEntry() { instances_.push_back(nullptr); }
  // The entries of the instance list, in order; an entry may be empty.
  const std::vector<Instance*>& Instances() const noexcept { return instances_; }
  // From now on GetInstanceList gives null (or a list again).
  void WithholdInstanceList(bool withheld = true) noexcept { instanceListWithheld_ = withheld; }

  // The replay of that alias, made when there is none yet.
  Replay* AddReplay(CVlxString alias);
  Replay* FindReplay(const CVlxString& alias) const;
  const std::vector<std::unique_ptr<Replay>>& Replays() const noexcept { return replays_; }
  // The counterpart of that alias, made when there is none yet.
  Counterpart* AddCounterpart(CVlxString alias);
  Counterpart* FindCounterpart(const CVlxString& alias) const;

 private:
  System& system_;
  CVlxString name_;
  std::vector<std::unique_ptr<Instance>> ownInstances_;
  std::vector<Instance*> instances_;
  std::vector<std::unique_ptr<Replay>> replays_;
  std::unordered_map<std::u16string, Replay*> replaysByAlias_;
  std::deque<Counterpart> counterparts_;
  std::unordered_map<std::u16string, Counterpart*> counterpartsByAlias_;
  bool instanceListWithheld_ = false;
};

// A list handed out by the system or a product; Release only counts.
class List final : public CVlxListItf {
 public:
  explicit List(std::vector<void*> items) : items_(std::move(items)) {}
  void Release() override { ++releases_; }
  void*& At(std::uint64_t index) override { return items_[static_cast<std::size_t>(index)]; }
  std::uint64_t Size() override { return items_.size(); }
  int Releases() const noexcept { return releases_; }

 private:
  std::vector<void*> items_;
  int releases_ = 0;
};

class System final : public CVlxSystemItf {
 public:
  System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  CVlxListItf* GetProductList() override;

  Product* AddProduct(CVlxString name);
  void AddEmptyProductEntry() { products_.push_back(nullptr); }
  // The entries of the product list, in order; an entry may be empty.
  const std::vector<Product*>& Products() const noexcept { return products_; }
  void WithholdProductList(bool withheld = true) noexcept { productListWithheld_ = withheld; }

  // Lists handed out since the last ForgetLists, their Release calls, and whether each
  // was released exactly once.
  std::size_t ListsGiven() const noexcept { return lists_.size(); }
  long ListReleases() const noexcept;
  bool EveryListReleasedOnce() const noexcept;
  // Drops the lists handed out so far; those still held must not be used any more.
  void ForgetLists() noexcept { lists_.clear(); }
  // A new list of items, owned by the system.
  List* NewList(std::vector<void*> items);

  // Every sample of every track as CSV: a header line, then one line per sample
  // "product,replay,counterpart,sample,time,v0,...,v11" (texts quoted, samples from 0).
  // Doubles are written in their shortest form that reads back exactly; NaN and the
  // infinities as nan, inf and -inf.
  std::string Csv() const;
  // The same as JSON: {"products": [{"name", "replays": [{"alias", "tracks":
  // [{"counterpart", "samples": [[time, v0, ..., v11], ...]}]}]}]}. Doubles in their
  // shortest exact form, always with a fraction or an exponent (so that -0.0 stays a
  // double); NaN and the infinities, which JSON has no number for, as the strings
  // "NaN", "Infinity" and "-Infinity".
  std::string Json() const;

 private:
  std::deque<std::unique_ptr<Product>> ownProducts_;
  std::vector<Product*> products_;
  std::deque<List> lists_;
  bool productListWithheld_ = false;
};

// The text of a double as the exports write it: the shortest text that reads back
// exactly (for JSON with a fraction or an exponent).
std::string DoubleText(double value, bool json);

}  // namespace vlx::kin
