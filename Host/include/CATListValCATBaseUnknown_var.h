// A host list of handles, indexed from 1. Lists handed out by the host belong to the
// caller, who deletes them.
#pragma once

#include <vector>

#include "CATBaseUnknown.h"

class CATListValCATBaseUnknown_var {
 public:
  CATListValCATBaseUnknown_var() noexcept;
  CATListValCATBaseUnknown_var(const CATListValCATBaseUnknown_var& other);
  CATListValCATBaseUnknown_var& operator=(const CATListValCATBaseUnknown_var&) = default;
  ~CATListValCATBaseUnknown_var();

  int Size() const noexcept { return static_cast<int>(items_.size()); }
  void Append(const CATBaseUnknown_var& item) { items_.push_back(item); }
  // Element at position i, 1 <= i <= Size().
  CATBaseUnknown_var& operator[](int i) { return items_.at(static_cast<std::size_t>(i - 1)); }
  const CATBaseUnknown_var& operator[](int i) const { return items_.at(static_cast<std::size_t>(i - 1)); }

  // Lists alive now, and lists deleted since the process started.
  static long LiveCount() noexcept;
  static long DeletedCount() noexcept;

 private:
  std::vector<CATBaseUnknown_var> items_;
};
