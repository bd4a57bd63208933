/*
 * Checks list positions, which start at 1, and raises a host error for one outside 1 to Size().
 * The handle list's constructors and destructor keep two shared counters, of live and of deleted
 * lists. The document list also passes each access through Enter.
 */
#include "CATListValCATBaseUnknown_var.h"

#include <string>

#include "CATDocument.h"
#include "CATError.h"
#include "CATSession.h"
#include "HostErrors.h"
#include "HostOperations.h"
#include "HostSeam.h"

namespace {

long gLiveLists = 0;
long gDeletedLists = 0;

[[noreturn]] void RaiseOutOfRange(int i, int size) {
  const vlx::host::Ref<vlx::host::HostError> error = vlx::host::Make<vlx::host::HostError>(
      "CATInternalError", "ErrorIndexOutOfRange",
      "position " + std::to_string(i) + " of a list of " + std::to_string(size) + " elements");
  // CATRaise takes its own reference before unwinding destroys error, so the raised object
  // outlives this function.
  CATRaise(error->Self());
}

}  // namespace

CATListValCATBaseUnknown_var::CATListValCATBaseUnknown_var() noexcept { ++gLiveLists; }

CATListValCATBaseUnknown_var::CATListValCATBaseUnknown_var(const CATListValCATBaseUnknown_var& other)
    : items_(other.items_) {
  ++gLiveLists;
}

CATListValCATBaseUnknown_var::~CATListValCATBaseUnknown_var() {
  --gLiveLists;
  ++gDeletedLists;
}

CATBaseUnknown_var& CATListValCATBaseUnknown_var::operator[](int i) {
  // In a list of 3, position 3 reads items_[2], while 0 and 4 raise.
  if (i < 1 || i > Size()) RaiseOutOfRange(i, Size());
  return items_[static_cast<std::size_t>(i - 1)];
}

const CATBaseUnknown_var& CATListValCATBaseUnknown_var::operator[](int i) const {
  if (i < 1 || i > Size()) RaiseOutOfRange(i, Size());
  return items_[static_cast<std::size_t>(i - 1)];
}

void CATListValCATBaseUnknown_var::MoveTo(std::vector<CATBaseUnknown_var>& out) {
  // An empty out takes the whole storage in one swap; otherwise the handles are appended in order.
  // Both ways leave this list empty.
  if (out.empty()) {
    out.swap(items_);
    items_.clear();  // out's former room, which it held no handle in
    return;
  }
  out.reserve(out.size() + items_.size());
  for (CATBaseUnknown_var& item : items_) out.push_back(std::move(item));
  items_.clear();
}

long CATListValCATBaseUnknown_var::LiveCount() noexcept { return gLiveLists; }
long CATListValCATBaseUnknown_var::DeletedCount() noexcept { return gDeletedLists; }

CATDocument* CATListPtrCATDocument::operator[](int i) const {
  if (i < 1 || i > Size()) RaiseOutOfRange(i, Size());
  CATDocument* document = items_[static_cast<std::size_t>(i - 1)];
  // The range check comes first: a bad position raises, while an access without Proceed returns
  // null.
  if (vlx::host::Enter(vlx::host::op::ListDocumentsElement, document) != vlx::seam::Outcome::Proceed) return nullptr;
  return document;
}
