// The host's sequence of object pointers, in which a container lists its members.
#pragma once

#include <cstdint>
#include <vector>

#include "CATBaseUnknown.h"

// Indexed from 0; its length is a signed 32-bit count. Each entry carries one reference
// for its holder, or is null. The sequence releases the entries still non-null when it
// goes, so that a holder that takes an entry over sets it to null.
class _SEQUENCE_CATBaseUnknown_ptr {
 public:
  _SEQUENCE_CATBaseUnknown_ptr() = default;
  _SEQUENCE_CATBaseUnknown_ptr(const _SEQUENCE_CATBaseUnknown_ptr&) = delete;
  _SEQUENCE_CATBaseUnknown_ptr& operator=(const _SEQUENCE_CATBaseUnknown_ptr&) = delete;
  ~_SEQUENCE_CATBaseUnknown_ptr();

  std::int32_t length() const noexcept { return static_cast<std::int32_t>(entries_.size()); }
  // The entry at index (0 to length() - 1); std::out_of_range otherwise.
  CATBaseUnknown*& operator[](std::int32_t index);
  // Room for count entries, so that appending them cannot fail.
  void reserve(std::int32_t count);
  // Appends p with the reference it carries (no reference added).
  void append(CATBaseUnknown* p);

 private:
  std::vector<CATBaseUnknown*> entries_;
};
