// The maker's kinematics model as the library sees it: a system of products, each
// product with its instances, its replays and the counterparts of the products its
// replays move; a replay's track per counterpart receives the samples.
//
// Every pointer handed out is borrowed from the model, except the lists, which the
// receiver disposes of with Release, once. The order of the operations in each
// interface is the order of their slots.
#pragma once

#include <cstdint>

#include "CVlxString.h"

class CVlxProductItf;
class CVlxTrackItf;

// A list of element pointers (products or instances, by the operation that gave it).
class CVlxListItf {
 public:
  // Disposes of the list; the list must not be used afterwards.
  virtual void Release() = 0;
  // The element pointer at index (0-based, below Size()).
  virtual void*& At(std::uint64_t index) = 0;
  virtual std::uint64_t Size() = 0;

 protected:
  ~CVlxListItf() = default;
};

// An instance of a product, under another product.
class CVlxInstanceItf {
 public:
  virtual const CVlxString& GetName() = 0;
  // The product the instance refers to; null when none.
  virtual CVlxProductItf* GetProduct() = 0;

 protected:
  ~CVlxInstanceItf() = default;
};

// The samples of one moved product in one replay.
class CVlxTrackItf {
 public:
  // One sample: its time, then the 12 position values.
  virtual void AddSample(double time, double v0, double v1, double v2, double v3, double v4, double v5, double v6,
                         double v7, double v8, double v9, double v10, double v11) = 0;

 protected:
  ~CVlxTrackItf() = default;
};

// A replay of a product.
class CVlxReplayItf {
 public:
  // The track for a counterpart that FindByAlias gave; null when the replay has none.
  virtual CVlxTrackItf* GetTrack(void* counterpart) = 0;

 protected:
  ~CVlxReplayItf() = default;
};

class CVlxProductItf {
 public:
  // Compared with the host's part numbers.
  virtual const CVlxString& GetName() = 0;
  // A new list of the product's instances (CVlxInstanceItf*); null when none can be given.
  virtual CVlxListItf* GetInstanceList() = 0;
  // The counterpart of the moved product of that alias, an opaque pointer for GetTrack;
  // null when there is none.
  virtual void* FindByAlias(const CVlxString& alias) = 0;
  // The replay of that alias; null when there is none.
  virtual CVlxReplayItf* FindReplayByAlias(const CVlxString& alias) = 0;

 protected:
  ~CVlxProductItf() = default;
};

class CVlxSystemItf {
 public:
  // A new list of the system's products (CVlxProductItf*); null when none can be given.
  virtual CVlxListItf* GetProductList() = 0;

 protected:
  ~CVlxSystemItf() = default;
};
