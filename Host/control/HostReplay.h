// Replays of a document: channels, and the samples of product-move channels.
//
// A product-move channel names its moved product by a host product of the document's
// assembly (an instance, usually: the product that moves). Aliases, which the runtime's
// VLXFeatureGetAlias reads through CATIAlias, are: a replay's alias; a product's
// instance name when it is an instance, its part number when it is a reference product;
// a feature's alias. A document file names a moved product by that alias (see
// HostDocumentFile.h).
//
// Example: a replay moving the arm of a cell, with one sample.
//
//     host::Document* doc = host::CurrentSession().NewProductDocument("Cell", "/data/Cell.CATProduct");
//     auto* root = dynamic_cast<host::Product*>(doc->Roots().at(0).get());
//     host::Product* arm = root->AddInstance("Arm.1", doc->NewProduct("Arm"));
//     host::ReplayChannel* channel = doc->AddReplay("Replay.1")->AddProductMove(arm);
//     channel->AddSample(0.5, {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0});
//     // the 3rd time query of this channel alone fails:
//     host::PlanFault("CATIReplayChannelProductMove::GetSampleTime", {host::Fault::Fail, 3, channel->Self()});
//
// Every operation of CATIReplayFactory, CATIReplay and CATIReplayChannelProductMove
// passes the fault seam under "Interface::Method" with the object's serial: the
// factory's is the document's, a channel's operations are the channel's. Fail gives a
// failure code; Null gives success with nothing (no channel, no product, a count of 0,
// a time or values of 0), and for GetReplays an empty entry in front of the replays.
//
// Threading: host thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "CATIAlias.h"
#include "CATIReplay.h"
#include "HostMember.h"

namespace vlx::host {

class Product;

using Position = std::array<double, 12>;

// A channel: a product move, or a channel of another kind, which answers no
// CATIReplayChannelProductMove.
class ReplayChannel final : public HostObject<CATIReplayChannelProductMove> {
 public:
  // moved: the moved product of a product move (null: a product move that gives none).
  ReplayChannel(bool productMove, Product* moved);
  ~ReplayChannel() override;
  // CATIReplayChannelProductMove
  HRESULT GetMovedProduct(CATBaseUnknown*& oProduct) override;
  HRESULT GetNbSamples(int& oCount) override;
  HRESULT GetSampleTime(int iSample, double& oTime) override;
  HRESULT GetSamplePosition(int iSample, double oPosition[12]) override;

  bool IsProductMove() const noexcept { return productMove_; }
  Product* Moved() const noexcept;
  void AddSample(double time, const Position& values);
  void Reserve(std::size_t samples) { samples_.reserve(samples * 13); }
  std::size_t SampleCount() const noexcept { return samples_.size() / 13; }
  // Every sample: the time and the 12 values, 13 doubles each, in order.
  const std::vector<double>& Samples() const noexcept { return samples_; }

 private:
  bool productMove_;
  CATBaseUnknown* moved_;  // one reference, or null
  std::vector<double> samples_;
};

class Replay final : public HostObject<CATIReplay, CATIAlias> {
 public:
  explicit Replay(std::string alias);
  // CATIReplay
  HRESULT GetNbChannels(int& oCount) override;
  HRESULT GetChannel(int iIndex, CATBaseUnknown*& oChannel) override;
  // CATIAlias
  CATUnicodeString GetAlias() override;

  const std::string& Alias() const noexcept { return alias_; }
  // A new product-move channel of moved (null: one that gives no moved product).
  ReplayChannel* AddProductMove(Product* moved);
  // A new channel of another kind.
  ReplayChannel* AddOtherChannel();
  const std::vector<Ref<ReplayChannel>>& Channels() const noexcept { return channels_; }

 private:
  std::string alias_;
  std::vector<Ref<ReplayChannel>> channels_;
};

}  // namespace vlx::host
