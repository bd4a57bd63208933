// A build without Open CASCADE: the import says why it cannot run and writes nothing.
#include <gmock/gmock.h>

#include <filesystem>

#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"
#include "VLXImport.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;

class ImportUnavailableTest : public LeakCheckedTest {};

TEST_F(ImportUnavailableTest, SaysWhyAndWritesNothing) {
  const TemporaryFolder folder("vlx-import-unavailable");
  const fs::path out = folder / "out";
  EXPECT_FALSE(import::Available());
  const import::Result result = import::ImportStep("assembly.stp", out);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, import::UnavailableReason());
  EXPECT_THAT(result.reason, ::testing::HasSubstr("Open CASCADE"));
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace vlx::test
