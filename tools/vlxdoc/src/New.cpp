// vlxdoc new: a new empty document file.
#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include <filesystem>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "Tool.h"
#include "VLXCommonDocumentAccess.h"

namespace vlxdoc {

void AddNew(CLI::App& app, Io& io, Action& action) {
  struct Options {
    std::string kind;
    std::string file;
    bool force = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("new", "Write a new empty document file");
  command->add_option("KIND", options->kind, "the kind of document the host makes: Product or Part")->required();
  command->add_option("FILE", options->file, "the file to write")->required();
  command->add_flag("--force", options->force, "replace FILE when it exists");
  command->callback([options, &io, &action] {
    action = [options, &io] {
      namespace fs = std::filesystem;
      namespace files = vlx::host::files;
      std::error_code error;
      // Held until the new file is in place: another command changing the file waits.
      const files::FileLock lock = LockForChange(options->file, io.err);
      const bool exists = fs::exists(fs::symlink_status(options->file, error));
      if (!options->force && exists)
        throw UsageFailure(fmt::format("{} exists; give --force to replace it", options->file));
      // A write-protected file is not replaced, also not with --force (as clean-connectors).
      if (exists && files::IsReadOnly(options->file))
        throw Failure(fmt::format("{} cannot be written (read-only); not replaced", options->file));
      CATBaseUnknown_var document;
      Require(VLXDocumentNew(Wide(options->kind), document), "VLXDocumentNew");
      if (document.IsNull())
        throw UsageFailure(
            fmt::format("the host makes no document of the kind \"{}\" (Product or Part)", options->kind));
      // A new document has no storage name yet, and the library saves a document only
      // under its own: the host gives it the file's, then VLXDocumentSave writes it.
      vlx::host::Document* host = HostDocument(document);
      if (!host) throw Failure("the new document is no document of the host");
      const fs::path path = fs::absolute(options->file, error).lexically_normal();
      host->SetStorageName(CATUnicodeString(path.string()));
      // Only what was there when it was locked is replaced; without --force, only where
      // nothing is, also when a file appears meanwhile.
      if (!exists)
        host->SetOnDisk({options->force ? files::Expect::Kind::Anything : files::Expect::Kind::Absent, {}});
      else if (lock.Held())
        host->SetOnDisk({files::Expect::Kind::Same, lock.Locked()});
      Require(VLXDocumentSave(document, true), "VLXDocumentSave");
      // The library does not examine the host's answer to a save; the host keeps its
      // reason when the file could not be written (the file is then as it was).
      const std::string& reason = vlx::host::CurrentSession().LastSaveDiagnostic();
      if (!reason.empty() || !fs::exists(path, error))
        throw Failure(fmt::format("{} could not be written{}", options->file, reason.empty() ? "" : ": " + reason));
      fmt::print(io.out, "{}: new {} document\n", options->file, options->kind);
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
