// The tests' own folders on disk: a fresh folder for each test, removed when it ends,
// and whether this user can be kept from writing a file at all.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vlx::test {

// A fresh empty folder in the system's temporary folder, named after what it is for and
// unique on the machine; removed with all it holds when it goes, also where a test took
// the write or search permission away from a folder inside it.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& name);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // The names of what the folder holds, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

// A test with a folder of its own, folder_, made before the test and removed after it,
// on top of Base: ::testing::Test, or LeakCheckedTest for a test that checks what it
// leaves behind.
template <class Base>
class WithFolder : public Base {
 protected:
  explicit WithFolder(const std::string& name) : own_(name) {}
  // The names of what the test's folder holds, sorted.
  std::vector<std::string> Names() const { return own_.Names(); }

 private:
  TemporaryFolder own_;

 protected:
  const std::filesystem::path folder_ = own_.Path();
};

// Whether this user writes a file that its permission bits forbid to write (root, or a
// process allowed to override them): then no file refuses writing, and a test of what a
// refusal does has nothing to test. Tried once on a file of its own.
bool EveryFileIsWritable();

}  // namespace vlx::test

// Skips the test where every file is writable to this user, saying so.
#define VLX_SKIP_WHERE_EVERY_FILE_IS_WRITABLE() \
  if (!::vlx::test::EveryFileIsWritable()) {    \
  } else                                        \
    GTEST_SKIP() << "this user writes every file, whatever its permission bits (root): none refuses writing"
