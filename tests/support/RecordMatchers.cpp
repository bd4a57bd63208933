/*
 * Turns an error record into comparable text and looks for a record in the kernel by its address.
 */
#include "RecordMatchers.h"

#include "VLXErrorKernel.h"

namespace vlx::test {

std::vector<std::string> Describe(const VORLIX_ERROR& record) {
  if (!record) return {};
  // The key is always first, so parameter n stands at index n.
  std::vector<std::string> out{record->GetKey().ToString().Str()};
  for (const CVlxString& p : record->Parameters()) out.push_back(p.ToString().Str());
  return out;
}

bool StandsInKernel(const VORLIX_ERROR& record) {
  if (!record) return false;
  for (const VORLIX_ERROR& standing : runtime::KernelRecords())
    if (standing.get() == record.get()) return true;
  return false;
}

}  // namespace vlx::test
