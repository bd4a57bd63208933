/*
 * Makes a folder of a new name for a test, lists it, and removes it with its contents when the
 * object goes. Removal first restores the owner's permissions throughout the tree, since tests may
 * have taken them away. The same class holds the probe file with which EveryFileIsWritable finds
 * out whether permission bits bind this user.
 */
#include "TemporaryFolder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "VLXPlatform.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace platform = vlx::platform;

// Gives the owner every permission on folder and on each folder inside it, so that
// everything in it can be removed.
void OpenUp(const fs::path& folder) {
  std::error_code error;
  // Comes before the listing, which itself needs permission to read and search the folder. Links
  // are not followed below, so nothing outside the tree has its permissions changed.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    if (entry->is_directory(error) && !entry->is_symlink(error)) OpenUp(entry->path());
}

}  // namespace

#ifdef _WIN32
TemporaryFolder::TemporaryFolder(const std::string& name) {
  // A folder of a new name: created only where none is.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / (name + "-" + std::to_string(random()));
    std::error_code error;
    // create_directory returns false for a folder that already exists, so an existing one is not
    // taken over and the next random number is tried.
    if (fs::create_directory(candidate, error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder for " + name);
}
#else
TemporaryFolder::TemporaryFolder(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  // mkdtemp replaces the six X in pattern itself, which afterwards holds the real name.
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "no temporary folder " + pattern);
  path_ = pattern;
}
#endif

TemporaryFolder::~TemporaryFolder() {
  OpenUp(path_);
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  fs::remove_all(path_, error);
}

std::vector<std::string> TemporaryFolder::Names() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) names.push_back(platform::TextOf(entry.path().filename()));
  // A directory iterator gives its entries in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

bool EveryFileIsWritable() {
  static const bool writable = [] {
    const TemporaryFolder folder("vlx-write-permission");
    const fs::path probe = folder / "read-only";
    std::ofstream(probe) << "kept\n";
    fs::permissions(probe, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
    return std::ofstream(probe, std::ios::app).is_open();
#else
    // Opened without writing anything: a descriptor means that the missing write bits did not stop
    // this user.
    const int fd = ::open(probe.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
#endif
  }();
  return writable;
}

}  // namespace vlx::test
