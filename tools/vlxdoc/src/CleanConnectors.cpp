// vlxdoc clean-connectors: removes the connectors of a document that at most one object
// points to, through the library's clean-up of the current editor's document.
#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "Tool.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentContainer.h"

namespace vlxdoc {

void AddCleanConnectors(CLI::App& app, Io& io, Action& action) {
  struct Options {
    std::string file;
    bool dryRun = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command =
      app.add_subcommand("clean-connectors", "Remove the connectors that at most one object points to, and save");
  command->add_option("FILE", options->file, "the document file")->required();
  command->add_flag("--dry-run", options->dryRun, "count what would be removed; the file is left as it is");
  command->callback([options, &io, &action] {
    action = [options, &io] {
      // The whole read, change and write under the file's lock: a command changing the
      // same file meanwhile waits (and one that does not lock is caught at the save).
      vlx::host::files::FileLock lock;
      if (!options->dryRun) lock = LockForChange(options->file, io.err);
      const CATBaseUnknown_var document = OpenDocument(options->file);
      vlx::host::Document* host = HostDocument(document);
      if (!host) throw Failure("the opened document is no document of the host");
      bool readOnly = false;
      Require(VLXDocumentIsReadOnly(document, readOnly), "VLXDocumentIsReadOnly");
      if (readOnly && !options->dryRun)
        throw Failure(fmt::format("{} cannot be written (read-only); nothing was removed", options->file));
      // The clean-up works on the current editor's document: the tool is the host here
      // and opens the document in the editor.
      vlx::host::CurrentSession().SetCurrentEditor(host);
      int removed = 0;
      const VORLIX_ERROR result = VLXCleanUnusedConnectors(removed);
      // A clean-up that failed part-way is not saved: the file keeps every connector.
      Require(result, "VLXCleanUnusedConnectors");
      if (options->dryRun) {
        fmt::print(io.out, "{}: {} unused connectors would be removed (dry run, nothing written)\n", options->file,
                   removed);
        return kExitOk;
      }
      if (removed > 0) {
        Require(VLXDocumentSave(document, false), "VLXDocumentSave");
        // The library does not examine the host's answer to a save; the host keeps its
        // reason when the file could not be written (the file is then as it was).
        const std::string& reason = vlx::host::CurrentSession().LastSaveDiagnostic();
        if (!reason.empty() || host->Modified())
          throw Failure(fmt::format("{} could not be written: {}", options->file,
                                    reason.empty() ? "the host did not save it" : reason));
      }
      fmt::print(io.out, "{}: {} unused connectors removed\n", options->file, removed);
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
