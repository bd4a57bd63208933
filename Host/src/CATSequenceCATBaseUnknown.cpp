/*
 * Implements a sequence, indexed from 0, that owns one reference to each non-null entry and
 * releases it on destruction.
 */
#include "CATSequenceCATBaseUnknown.h"

#include <stdexcept>

_SEQUENCE_CATBaseUnknown_ptr::~_SEQUENCE_CATBaseUnknown_ptr() {
  for (CATBaseUnknown* entry : entries_)
    if (entry) entry->Release();
}

CATBaseUnknown*& _SEQUENCE_CATBaseUnknown_ptr::operator[](std::int32_t index) {
  if (index < 0) throw std::out_of_range("a sequence is indexed from 0");
  return entries_.at(static_cast<std::size_t>(index));
}

void _SEQUENCE_CATBaseUnknown_ptr::reserve(std::int32_t count) {
  if (count > 0) entries_.reserve(static_cast<std::size_t>(count));
}

void _SEQUENCE_CATBaseUnknown_ptr::append(CATBaseUnknown* p) {
  // The reference passes to the sequence even on failure, so the caller must not release p
  // afterwards.
  try {
    entries_.push_back(p);
  } catch (...) {
    if (p) p->Release();
    throw;
  }
}
