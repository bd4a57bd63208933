// vlxdoc tree: a document's assembly tree, read and drawn by the engine (VLXToolkitTree.h), as
// text or JSON.
#include "VLXToolkitTree.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "Tool.h"

namespace vlxdoc {

void AddTree(CLI::App& app, Io& io, Action& action) {
  struct Options {
    std::string file;
    bool json = false;
    // -1 stands for every level and can only come from leaving --depth out, since the check below
    // rejects negatives; --depth 0 keeps the root alone.
    int depth = -1;
    bool expandAll = false;
    std::size_t maxNodes = kDefaultMaxNodes;
  };
  // Shared because the parser writes into these fields, and the action reads them, after AddTree
  // has returned; the lambdas' copies of the pointer keep them alive.
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("tree",
                                         "Draw a document's assembly tree: instance names, part numbers, "
                                         "references, components and references not loaded");
  command->add_option("FILE", options->file, "the document file")->required();
  command->add_flag("--json", options->json, "print the tree as JSON, for scripts");
  command->add_option("--depth", options->depth, "show N levels below the root (all when not given)")
      ->check(CLI::NonNegativeNumber);
  command->add_flag("--expand-all", options->expandAll,
                    "expand a shared product at every instance (by default once, then \"(as above)\")");
  command
      ->add_option("--max-nodes", options->maxNodes,
                   "refuse a tree of more than N products (" + std::to_string(kDefaultMaxNodes) + " by default)")
      ->check(CLI::PositiveNumber);
  // Runs during parsing and only stores the action. Run calls that later, inside its SessionScope,
  // where a Failure becomes an error message and exit code.
  command->callback([options, &io, &action] {
    action = [options, &io] {
      // The whole tree is read before any printing, so a failure here leaves no partial report on
      // io.out.
      const TreeNode root =
          ReadTree(OpenDocument(options->file), {options->depth, options->expandAll, options->maxNodes});
      if (options->json)
        PrintTreeJson(root, io.out);
      else
        PrintTree(root, io.out);
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
