/*
 * Keeps recorded motion for playback: a replay holds a list of channels, and a channel holds timed
 * samples in one flat array of doubles. The Add methods fill them, and the HRESULT methods read
 * them back with indices that start at 1. Those readers first enter their operation in op, whose
 * outcome picks a failure, a success with an empty result, or the real data.
 */
#include <algorithm>
#include <cstring>

#include "HostDocument.h"
#include "HostErrors.h"
#include "HostOperations.h"
#include "HostReplay.h"

namespace vlx::host {

// A product given with productMove false is ignored, so moved_ stays null. Otherwise the channel
// takes its own reference, which the destructor gives back.
ReplayChannel::ReplayChannel(bool productMove, Product* moved)
    : HostObject("CATReplayChannel", {"CATBaseUnknown"}),
      productMove_(productMove),
      moved_(productMove && moved ? moved->Self() : nullptr) {
  if (moved_) moved_->AddRef();
  if (!productMove_) SetAnswered(IID_CATIReplayChannelProductMove, false);
}

ReplayChannel::~ReplayChannel() {
  if (moved_) moved_->Release();
}

// The pointer comes without an added reference, unlike the one from GetMovedProduct.
Product* ReplayChannel::Moved() const noexcept { return moved_ ? dynamic_cast<Product*>(moved_) : nullptr; }

HRESULT ReplayChannel::GetMovedProduct(CATBaseUnknown*& oProduct) {
  oProduct = nullptr;
  const Outcome outcome = op::GetMovedProduct.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  if (outcome == Outcome::Null) return S_OK;
  // Having no product is a failure here, while the Null outcome above reports success with a null
  // pointer.
  if (!moved_) return E_FAIL;
  moved_->AddRef();
  oProduct = moved_;
  return S_OK;
}

HRESULT ReplayChannel::GetNbSamples(int& oCount) {
  oCount = 0;
  const Outcome outcome = op::GetNbSamples.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  if (outcome == Outcome::Proceed) oCount = static_cast<int>(SampleCount());
  return S_OK;
}

HRESULT ReplayChannel::GetSampleTime(int iSample, double& oTime) {
  const Outcome outcome = op::GetSampleTime.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  if (outcome == Outcome::Null) {
    oTime = 0;
    return S_OK;
  }
  if (iSample < 1 || static_cast<std::size_t>(iSample) > SampleCount()) return E_FAIL;
  // A sample takes 13 doubles, its time first: sample 2 has its time at index 13.
  oTime = samples_[static_cast<std::size_t>(iSample - 1) * 13];
  return S_OK;
}

HRESULT ReplayChannel::GetSamplePosition(int iSample, double oPosition[12]) {
  const Outcome outcome = op::GetSamplePosition.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  if (outcome == Outcome::Null) {
    std::fill(oPosition, oPosition + 12, 0.0);
    return S_OK;
  }
  if (iSample < 1 || static_cast<std::size_t>(iSample) > SampleCount()) return E_FAIL;
  // The + 1 skips the time, so sample 2 is copied from indices 14 to 25.
  std::memcpy(oPosition, samples_.data() + static_cast<std::size_t>(iSample - 1) * 13 + 1, 12 * sizeof(double));
  return S_OK;
}

// The readers rely on this order, time and then position, and on the fixed stride of 13.
void ReplayChannel::AddSample(double time, const Position& values) {
  samples_.push_back(time);
  samples_.insert(samples_.end(), values.begin(), values.end());
}

Replay::Replay(std::string alias) : HostObject("CATReplay", {"CATBaseUnknown"}), alias_(std::move(alias)) {}

HRESULT Replay::GetNbChannels(int& oCount) {
  oCount = 0;
  const Outcome outcome = op::GetNbChannels.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  if (outcome == Outcome::Proceed) oCount = static_cast<int>(channels_.size());
  return S_OK;
}

HRESULT Replay::GetChannel(int iIndex, CATBaseUnknown*& oChannel) {
  oChannel = nullptr;
  const Outcome outcome = op::GetChannel.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  if (outcome == Outcome::Null) return S_OK;
  if (iIndex < 1 || static_cast<std::size_t>(iIndex) > channels_.size()) return E_FAIL;
  oChannel = channels_[static_cast<std::size_t>(iIndex - 1)].Handle().Detach();
  return S_OK;
}

CATUnicodeString Replay::GetAlias() {
  // With no HRESULT to return, Fail and Null both give an empty string.
  if (op::GetAlias.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return CATUnicodeString(alias_);
}

ReplayChannel* Replay::AddProductMove(Product* moved) {
  // The list keeps the channel alive; the caller gets a plain pointer to fill it through.
  return channels_.emplace_back(Make<ReplayChannel>(true, moved)).get();
}

ReplayChannel* Replay::AddOtherChannel() { return channels_.emplace_back(Make<ReplayChannel>(false, nullptr)).get(); }

}  // namespace vlx::host
