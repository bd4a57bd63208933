// A host list of handles, indexed from 1. Lists handed out by the host belong to the
// caller, who deletes them.
#pragma once

#include <utility>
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
  void Append(CATBaseUnknown_var&& item) { items_.push_back(std::move(item)); }
  // Room for that many handles in all, so that appending up to them moves none.
  void Reserve(int count) { items_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0); }
  // Element at position i, 1 <= i <= Size(); any other position raises the host's
  // "ErrorIndexOutOfRange" error.
  CATBaseUnknown_var& operator[](int i);
  const CATBaseUnknown_var& operator[](int i) const;
  // Moves every handle, in order, to the end of out, and leaves the list empty. No
  // reference is taken or given back for them; into an empty out, no handle is touched.
  void MoveTo(std::vector<CATBaseUnknown_var>& out);

  // Lists alive now, and lists deleted since the process started.
  static long LiveCount() noexcept;
  static long DeletedCount() noexcept;

 private:
  std::vector<CATBaseUnknown_var> items_;
};
