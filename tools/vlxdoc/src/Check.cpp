// vlxdoc check: validates document files, for CI. Each file is opened through the
// library in a session of its own; a refused file is reported with the library's record
// and the reader's reason, beneath the verdict. References that are not loaded are noted but do not make the
// file invalid: the document itself reads. With --schema it prints the format's JSON
// Schema instead (docs/document-format.schema.json, embedded at build time).
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <set>
#include <string_view>

#include "DocumentSchema.h"
#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "Tool.h"
#include "VLXToolkitTree.h"
#include "VLXCommonDocumentStructure.h"

namespace vlxdoc {
namespace {

// Removes the stale temporaries of the files' folders (each folder once), saying which.
void RemoveStaleTemporaries(const std::vector<std::string>& files, Io& io) {
  std::set<std::string> folders;
  for (const std::string& file : files) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error).lexically_normal();
    if (!error && folders.insert(absolute.parent_path().string()).second)
      for (const std::string& removed : vlx::host::files::RemoveStaleTemporaries(absolute.parent_path().string()))
        fmt::print(io.out, "removed stale temporary {}\n", Printable(removed));
  }
}

}  // namespace

void AddCheck(CLI::App& app, Io& io, Action& action) {
  auto files = std::make_shared<std::vector<std::string>>();
  auto clean = std::make_shared<bool>(false);
  auto schema = std::make_shared<bool>(false);
  CLI::App* command =
      app.add_subcommand("check", "Validate document files; exits with 0 only when every file is a valid document");
  CLI::Option* fileOption = command->add_option("FILE", *files, "document files");
  CLI::Option* cleanFlag = command->add_flag(
      "--clean-temporaries", *clean, "first remove the temporaries that killed runs left in the files' folders");
  command->add_flag("--schema", *schema, "print the document format's JSON Schema (draft 2020-12) instead")
      ->excludes(fileOption)
      ->excludes(cleanFlag);
  command->callback([files, clean, schema, &io, &action] {
    if (*schema) {
      action = [&io] {
        io.out << std::string_view(kDocumentSchema, sizeof kDocumentSchema);
        return kExitOk;
      };
      return;
    }
    if (files->empty()) throw CLI::RequiredError("FILE");
    action = [files, clean, &io] {
      if (*clean) RemoveStaleTemporaries(*files, io);
      std::size_t invalid = 0;
      for (const std::string& file : *files) {
        try {
          const SessionScope session;
          const CATBaseUnknown_var document = OpenDocument(file);
          std::vector<TreeNode> missing;
          bool product = false, part = false;
          Require(VLXDocumentIsOfType(document, CVlxString("CATProduct"), product), "VLXDocumentIsOfType");
          Require(VLXDocumentIsOfType(document, CVlxString("CATPart"), part), "VLXDocumentIsOfType");
          if (product || part) missing = NotLoadedReferences(document);
          fmt::print(io.out, "{}: valid\n", file);
          for (const TreeNode& node : missing)
            fmt::print(io.out, "  note: {} ({}) is not loaded{}\n", Printable(node.instance),
                       Printable(node.partNumber), node.file.empty() ? "" : ": " + Printable(node.file));
        } catch (const Failure& failure) {
          ++invalid;
          // The reason is this command's report, so it goes to the output with the verdict.
          std::string reason = failure.what();
          for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at + 3))
            reason.replace(at, 1, "\n  ");
          fmt::print(io.out, "{}: invalid\n  {}\n", file, reason);
        }
      }
      if (files->size() > 1) fmt::print(io.out, "{} of {} files valid\n", files->size() - invalid, files->size());
      return invalid == 0 ? kExitOk : kExitFailure;
    };
  });
}

}  // namespace vlxdoc
