// A build without Open CASCADE: the import says why it cannot run and writes nothing.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>

#include "LeakCheckedTest.h"
#include "VLXImport.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;

class ImportUnavailableTest : public LeakCheckedTest {};

TEST_F(ImportUnavailableTest, SaysWhyAndWritesNothing) {
  const fs::path out = fs::temp_directory_path() / ("vlx-import-unavailable-" + std::to_string(::getpid()));
  EXPECT_FALSE(import::Available());
  const import::Result result = import::ImportStep("assembly.stp", out);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, import::UnavailableReason());
  EXPECT_THAT(result.reason, ::testing::HasSubstr("Open CASCADE"));
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace vlx::test
