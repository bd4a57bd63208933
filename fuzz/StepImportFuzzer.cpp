// Imports a STEP file made of any bytes. Whatever the input, the import either writes a
// whole folder whose root documents the host opens, or refuses with a reason and leaves
// neither the folder nor its temporary folder; no host object stays alive. Inputs of odd
// size are imported with allowPartial, so that damaged files reach the transfer too.
//
// Open CASCADE's read and transfer run in the import's child process: a crash there is
// a refusal here, not a finding, and libFuzzer sees no coverage of Open CASCADE's code
// (the child's counters die with it). What it covers and checks is this process: the
// checks before the read, the child's message as the parent reads it back, the writing
// of the documents and the cleaning up.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "HostControl.h"
#include "VLXImport.h"

namespace {

namespace fs = std::filesystem;
namespace host = vlx::host;

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The scratch folder of this process, removed with what it holds when the process exits.
struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& Folder() {
  static const ScratchFolder folder{[] {
    fs::path made = fs::temp_directory_path() / ("vlx-step-import-fuzzer-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }()};
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path step = Folder() / "input.stp";
  const fs::path out = Folder() / "out";
  std::ofstream(step, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  vlx::import::Options options;
  options.allowPartial = size % 2 == 1;
  options.timeLimit = std::chrono::seconds(20);  // a reader that runs away is stopped sooner
  const vlx::import::Result result = vlx::import::ImportStep(step, out, options);
  if (result.ok) {
    if (!result.reason.empty()) Broken("imported, with a reason to refuse", result.reason);
    for (std::size_t i = 0; i < result.roots; ++i)
      if (!host::CurrentSession().OpenFile(result.files[i].string()))
        Broken("an imported document does not open", host::CurrentSession().LastOpenDiagnostic());
    host::CurrentSession().Clear();
  } else {
    if (result.reason.empty()) Broken("refused without a reason");
    if (fs::exists(out)) Broken("refused, and the folder is there", result.reason);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(Folder()))
    if (entry.path().filename().string().find(".import-") != std::string::npos)
      Broken("a temporary folder is left", entry.path().string());
  fs::remove_all(out);
  if (host::LiveObjects() != 0) Broken("host objects left alive");
  return 0;
}
