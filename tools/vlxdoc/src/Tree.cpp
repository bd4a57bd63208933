#include "Tree.h"

#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include <boost/json.hpp>
#include <filesystem>

#include "Environment.h"
#include "Failure.h"
#include "Tool.h"
#include "VLXCommonDocumentStructure.h"

namespace vlxdoc {
namespace {

// Deeper assemblies are refused rather than walked: the host reads file chains lazily,
// so nothing else bounds the walk's recursion.
constexpr int kMaxLevels = 1024;

std::string PartNumber(const CATBaseUnknown_var& product) {
  CVlxString text;
  Require(VLXProductPartNumber(product, text), "VLXProductPartNumber");
  return Narrow(text);
}

class Walker {
 public:
  Walker(int maxDepth, std::string folder) : maxDepth_(maxDepth), folder_(std::move(folder)) {}

  void Children(const CATBaseUnknown_var& product, TreeNode& node, int level) {
    std::vector<CATBaseUnknown_var> children;
    Require(VLXGetChildrenProduct(product, children), "VLXGetChildrenProduct");
    if (maxDepth_ >= 0 && level >= maxDepth_) {
      node.childrenNotShown = children.size();
      return;
    }
    if (!children.empty() && level >= kMaxLevels)
      throw Failure(fmt::format("the assembly is deeper than {} levels", kMaxLevels));
    node.children.reserve(children.size());
    for (const CATBaseUnknown_var& child : children) {
      TreeNode& made = node.children.emplace_back();
      Child(child, made);
      Children(child, made, level + 1);
    }
  }

 private:
  void Child(const CATBaseUnknown_var& child, TreeNode& node) {
    CVlxString instance;
    Require(VLXProductGetInstanceName(child, instance), "VLXProductGetInstanceName");
    node.instance = Narrow(instance);
    node.partNumber = PartNumber(child);
    CATBaseUnknown_var reference;
    Require(VLXProductGetReferenceProduct(child, reference), "VLXProductGetReferenceProduct");
    if (reference.IsNull()) {
      node.kind = TreeNode::Kind::NotLoaded;
      // The library tells only that the reference is not loaded; the file that the
      // assembly names for it is the host's.
      if (const auto* hostProduct = dynamic_cast<const vlx::host::Product*>(child.get()))
        node.file = hostProduct->ReferenceFile();
      return;
    }
    bool component = false;
    Require(VLXProductIsComponent(child, component), "VLXProductIsComponent");
    if (component) {
      node.kind = TreeNode::Kind::Component;
      return;
    }
    node.kind = TreeNode::Kind::Reference;
    CVlxString storage;
    Require(VLXGetDocumentStorageName(reference, storage), "VLXGetDocumentStorageName");
    node.file = RelativeTo(Narrow(storage), folder_);
  }

  int maxDepth_;
  std::string folder_;
};

boost::json::object Json(const TreeNode& node) {
  boost::json::object object;
  if (node.kind != TreeNode::Kind::Root) object["instance"] = node.instance;
  object["partNumber"] = node.partNumber;
  object["kind"] = KindName(node.kind);
  if (!node.file.empty()) object["file"] = node.file;
  boost::json::array children;
  for (const TreeNode& child : node.children) children.push_back(Json(child));
  object["children"] = std::move(children);
  if (node.childrenNotShown != 0) object["childrenNotShown"] = node.childrenNotShown;
  return object;
}

std::string Label(const TreeNode& node) {
  const std::string partNumber = Printable(node.partNumber), file = Printable(node.file);
  std::string label = node.kind == TreeNode::Kind::Root ? partNumber
                                                         : fmt::format("{}  {}", Printable(node.instance), partNumber);
  switch (node.kind) {
    case TreeNode::Kind::Root: label += fmt::format("  [root, {}]", file); break;
    case TreeNode::Kind::Reference: label += fmt::format("  [reference, {}]", file); break;
    case TreeNode::Kind::Component: label += "  [component]"; break;
    case TreeNode::Kind::NotLoaded:
      label += file.empty() ? "  [not loaded]" : fmt::format("  [not loaded, {}]", file);
      break;
  }
  if (node.childrenNotShown != 0) label += fmt::format("  ({} children not shown)", node.childrenNotShown);
  return label;
}

void PrintBelow(const TreeNode& node, const std::string& prefix, std::ostream& out) {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const bool last = i + 1 == node.children.size();
    fmt::print(out, "{}{}{}\n", prefix, last ? "└── " : "├── ", Label(node.children[i]));
    PrintBelow(node.children[i], prefix + (last ? "    " : "│   "), out);
  }
}

}  // namespace

const char* KindName(TreeNode::Kind kind) {
  switch (kind) {
    case TreeNode::Kind::Root: return "root";
    case TreeNode::Kind::Reference: return "reference";
    case TreeNode::Kind::Component: return "component";
    case TreeNode::Kind::NotLoaded: return "notLoaded";
  }
  return "";
}

TreeNode ReadTree(const CATBaseUnknown_var& document, int maxDepth) {
  CATBaseUnknown_var root;
  // A part document's root product counts too.
  Require(VLXGetProduct(document, root, true, false, false), "VLXGetProduct");
  CVlxString storage;
  Require(VLXGetDocumentStorageName(document, storage), "VLXGetDocumentStorageName");
  const std::filesystem::path file(Narrow(storage));

  TreeNode node;
  node.kind = TreeNode::Kind::Root;
  node.partNumber = PartNumber(root);
  node.file = file.filename().string();
  Walker(maxDepth, file.parent_path().string()).Children(root, node, 0);
  return node;
}

void PrintTree(const TreeNode& root, std::ostream& out) {
  fmt::print(out, "{}\n", Label(root));
  PrintBelow(root, "", out);
}

void PrintTreeJson(const TreeNode& root, std::ostream& out) {
  fmt::print(out, "{}\n", boost::json::serialize(Json(root)));
}

void AddTree(CLI::App& app, Io& io, Action& action) {
  struct Options {
    std::string file;
    bool json = false;
    int depth = -1;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("tree", "Draw a document's assembly tree: instance names, part numbers, "
                                                 "references, components and references not loaded");
  command->add_option("FILE", options->file, "the document file")->required();
  command->add_flag("--json", options->json, "print the tree as JSON, for scripts");
  command->add_option("--depth", options->depth, "show N levels below the root (all when not given)")
      ->check(CLI::NonNegativeNumber);
  command->callback([options, &io, &action] {
    action = [options, &io] {
      const TreeNode root = ReadTree(OpenDocument(options->file), options->depth);
      if (options->json)
        PrintTreeJson(root, io.out);
      else
        PrintTree(root, io.out);
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
