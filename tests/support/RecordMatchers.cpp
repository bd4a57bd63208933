#include "RecordMatchers.h"

namespace vlx::test {

std::vector<std::string> Describe(const VORLIX_ERROR& record) {
  if (!record) return {};
  std::vector<std::string> out{record->GetKey().ToString().Str()};
  for (const CVlxString& p : record->Parameters()) out.push_back(p.ToString().Str());
  return out;
}

}  // namespace vlx::test
