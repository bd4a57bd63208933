// Replays: recorded motions stored in a document. A replay has channels; a channel
// that answers CATIReplayChannelProductMove holds the samples of one moved product,
// each a time (seconds) and a position: values 0 to 8 the rotation column by column
// (the images of the x, y and z axes), 9 to 11 the translation (millimetres).
#pragma once

#include <vector>

#include "CATBaseUnknown.h"

class CATIReplay;

// A list of replay pointers, indexed from 1. The list owns nothing: whoever fills it
// says what references its entries carry.
class CATListPtrCATIReplay {
 public:
  int Size() const noexcept { return static_cast<int>(items_.size()); }
  // Element at position i, 1 <= i <= Size(); any other position raises the host's
  // "ErrorIndexOutOfRange" error.
  CATIReplay* operator[](int i) const;
  void Append(CATIReplay* replay) { items_.push_back(replay); }

 private:
  std::vector<CATIReplay*> items_;
};

// A document's replays.
class CATIReplayFactory : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIReplayFactory; }
  // Appends the document's replays to ioList, each entry with one reference for the caller.
  virtual HRESULT GetReplays(CATListPtrCATIReplay& ioList) = 0;
};
using CATIReplayFactory_var = CATInterfaceVar<CATIReplayFactory>;

class CATIReplay : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIReplay; }
  virtual HRESULT GetNbChannels(int& oCount) = 0;
  // Channel iIndex (1 <= iIndex <= the number of channels), with one reference for the
  // caller; null on failure.
  virtual HRESULT GetChannel(int iIndex, CATBaseUnknown*& oChannel) = 0;
};

// A channel that moves one product.
class CATIReplayChannelProductMove : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIReplayChannelProductMove; }
  // The moved product, with one reference for the caller; null on failure.
  virtual HRESULT GetMovedProduct(CATBaseUnknown*& oProduct) = 0;
  virtual HRESULT GetNbSamples(int& oCount) = 0;
  // The time of sample iSample (1 <= iSample <= the number of samples).
  virtual HRESULT GetSampleTime(int iSample, double& oTime) = 0;
  // The 12 position values of sample iSample.
  virtual HRESULT GetSamplePosition(int iSample, double oPosition[12]) = 0;
};
