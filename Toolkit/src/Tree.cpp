#include "VLXToolkitTree.h"

#include <fmt/ostream.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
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
  // With notLoaded, the walk keeps no tree: it only gathers the references not loaded, in
  // the tree's order, making the same library calls as the walk that keeps the tree.
  Walker(const TreeOptions& options, std::string folder, std::vector<TreeNode>* notLoaded = nullptr)
      : options_(options), files_(std::move(folder)), notLoaded_(notLoaded) {}

  // Expands root's node and, depth first, every node below it, on a work list of its own
  // (no recursion): the nodes are visited in the order they are printed, so that the
  // first instance of a shared product is the one expanded.
  void Walk(const CATBaseUnknown_var& root, TreeNode* node = nullptr) {
    Count(1);
    std::vector<Pending> pending{{root, root.get(), node, 0}};
    while (!pending.empty()) {
      const Pending at = std::move(pending.back());
      pending.pop_back();
      Expand(at, pending);
    }
  }

 private:
  struct Pending {
    CATBaseUnknown_var product;
    const CATBaseUnknown* reference;  // the product whose children these are; null when not loaded
    TreeNode* node;
    int level;
  };

  void Expand(const Pending& at, std::vector<Pending>& pending) {
    if (notLoaded_) {
      ExpandOnly(at, pending);
      return;
    }
    TreeNode& node = *at.node;
    if (at.reference && !options_.expandAll && expanded_.count(at.reference)) {
      node.asAbove = true;
      return;
    }
    if (options_.maxDepth >= 0 && at.level >= options_.maxDepth) {
      // Counted once per product, however many instances of it end at the depth asked.
      const auto known = at.reference ? counted_.find(at.reference) : counted_.end();
      if (known != counted_.end()) {
        node.childrenNotShown = known->second;
        return;
      }
      std::vector<CATBaseUnknown_var> children;
      Require(VLXGetChildrenProduct(at.product, children), "VLXGetChildrenProduct");
      node.childrenNotShown = children.size();
      if (at.reference) counted_.emplace(at.reference, children.size());
      return;
    }
    std::vector<CATBaseUnknown_var> children;
    Require(VLXGetChildrenProduct(at.product, children), "VLXGetChildrenProduct");
    if (children.empty()) return;
    if (at.level >= kMaxLevels) throw Failure(fmt::format("the assembly is deeper than {} levels", kMaxLevels));
    Count(children.size());
    if (at.reference) expanded_.insert(at.reference);
    node.children.reserve(children.size());
    references_.clear();
    for (const CATBaseUnknown_var& child : children) references_.push_back(Child(child, node.children.emplace_back()));
    // The node's children are all in place: their addresses stay as they are.
    for (std::size_t i = children.size(); i-- > 0;)
      pending.push_back({std::move(children[i]), references_[i], &node.children[i], at.level + 1});
  }

  // Expand without the tree (no depth asked): a node of the work list holds a node only for
  // a reference not loaded, which is gathered when its turn comes, in the tree's order.
  void ExpandOnly(const Pending& at, std::vector<Pending>& pending) {
    if (at.node) {
      notLoaded_->push_back(std::move(*at.node));
      held_.erase(at.node);
    }
    if (at.reference && !options_.expandAll && expanded_.count(at.reference)) return;
    std::vector<CATBaseUnknown_var> children;
    Require(VLXGetChildrenProduct(at.product, children), "VLXGetChildrenProduct");
    if (children.empty()) return;
    if (at.level >= kMaxLevels) throw Failure(fmt::format("the assembly is deeper than {} levels", kMaxLevels));
    Count(children.size());
    if (at.reference) expanded_.insert(at.reference);
    const std::size_t first = pending.size();
    for (CATBaseUnknown_var& child : children) {
      TreeNode scratch;
      const CATBaseUnknown* reference = Child(child, scratch, false);
      TreeNode* missing = nullptr;
      if (scratch.kind == TreeNode::Kind::NotLoaded) {
        auto held = std::make_unique<TreeNode>(std::move(scratch));
        missing = held.get();
        held_.emplace(missing, std::move(held));
      }
      pending.push_back({std::move(child), reference, missing, at.level + 1});
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }

  void Count(std::size_t more) {
    if (options_.maxNodes == 0) return;
    if (more > options_.maxNodes - nodes_)
      throw Failure(fmt::format("the tree has more than {} products, the most it shows (--max-nodes N shows up to N){}",
                                options_.maxNodes,
                                options_.expandAll ? "; without --expand-all a shared product is expanded once" : ""));
    nodes_ += more;
  }

  // Fills the child's node; returns the product whose children the child shows, null when
  // its reference is not loaded. Without whole, only a node not loaded gets its names
  // (the calls are made all the same). The library's answers are read into the walk's
  // own strings, whose storage every child reuses.
  const CATBaseUnknown* Child(const CATBaseUnknown_var& child, TreeNode& node, bool whole = true) {
    Require(VLXProductGetInstanceName(child, instance_), "VLXProductGetInstanceName");
    Require(VLXProductPartNumber(child, partNumber_), "VLXProductPartNumber");
    if (whole) {
      Narrow(instance_, node.instance);
      Narrow(partNumber_, node.partNumber);
    }
    CATBaseUnknown_var reference;
    Require(VLXProductGetReferenceProduct(child, reference), "VLXProductGetReferenceProduct");
    if (reference.IsNull()) {
      node.kind = TreeNode::Kind::NotLoaded;
      if (!whole) {
        Narrow(instance_, node.instance);
        Narrow(partNumber_, node.partNumber);
      }
      // The library tells only that the reference is not loaded; the file that the
      // assembly names for it is the host's.
      if (const auto* hostProduct = dynamic_cast<const vlx::host::Product*>(child.get()))
        node.file = hostProduct->ReferenceFile();
      return nullptr;
    }
    bool component = false;
    Require(VLXProductIsComponent(child, component), "VLXProductIsComponent");
    if (component) {
      node.kind = TreeNode::Kind::Component;
      return reference.get();
    }
    node.kind = TreeNode::Kind::Reference;
    Require(VLXGetDocumentStorageName(reference, storage_), "VLXGetDocumentStorageName");
    if (whole) {
      Narrow(storage_, narrow_);
      node.file = files_.Of(narrow_);
    }
    return reference.get();
  }

  const TreeOptions& options_;
  RelativeFiles files_;  // the documents' files, as the tree shows them
  std::size_t nodes_ = 0;
  // The products whose children were shown, and the number of children of those cut at
  // the depth asked. The session holds every product for the walk's whole run.
  boost::unordered_flat_set<const CATBaseUnknown*> expanded_;
  boost::unordered_flat_map<const CATBaseUnknown*, std::size_t> counted_;
  // The answers of the library for the child at hand, and its children's references.
  CVlxString instance_, partNumber_, storage_;
  std::string narrow_;
  std::vector<const CATBaseUnknown*> references_;
  std::vector<TreeNode>* notLoaded_;
  // The references not loaded that wait on the work list for their turn.
  std::unordered_map<const TreeNode*, std::unique_ptr<TreeNode>> held_;
};

// The tree as JSON, written as it is walked (no value of the whole tree, no copy of a
// node): each node's members in the order instance, partNumber, kind, file, children,
// childrenNotShown, asAbove, without spaces, the strings escaped by Boost.JSON's serializer.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) { buffer_.reserve(kBuffer); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter() { Flush(); }

  void Write(const TreeNode& root) {
    // Depth first on a work list of its own: each entry a node and its next child to write.
    struct Pending {
      const TreeNode* node;
      std::size_t next;
    };
    Open(root);
    std::vector<Pending> pending{{&root, 0}};
    while (!pending.empty()) {
      Pending& at = pending.back();
      if (at.next == at.node->children.size()) {
        Close(*at.node);
        pending.pop_back();
        continue;
      }
      if (at.next != 0) Put(",");
      const TreeNode& child = at.node->children[at.next++];
      Open(child);
      pending.push_back({&child, 0});
    }
    Put("\n");
  }

 private:
  // The node's members up to its children's opening bracket.
  void Open(const TreeNode& node) {
    Put("{");
    if (node.kind != TreeNode::Kind::Root) {
      Put("\"instance\":");
      String(node.instance);
      Put(",");
    }
    Put("\"partNumber\":");
    String(node.partNumber);
    Put(",\"kind\":\"");
    Put(KindName(node.kind));
    Put("\"");
    if (!node.file.empty()) {
      Put(",\"file\":");
      String(node.file);
    }
    Put(",\"children\":[");
  }
  void Close(const TreeNode& node) {
    Put("]");
    if (node.childrenNotShown != 0) {
      Put(",\"childrenNotShown\":");
      Put(std::to_string(node.childrenNotShown));
    }
    if (node.asAbove) Put(",\"asAbove\":true");
    Put("}");
  }
  void String(const std::string& text) {
    // Printable ASCII without a quote or a backslash is written as it is, which is what
    // the serializer writes for it; any other text goes through the serializer.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; })) {
      Put("\"");
      Put(text);
      Put("\"");
      return;
    }
    serializer_.reset(boost::json::string_view(text.data(), text.size()));
    char chunk[256];
    while (!serializer_.done()) Put(serializer_.read(chunk, sizeof chunk));
  }
  void Put(std::string_view text) {
    if (buffer_.size() + text.size() > kBuffer) Flush();
    buffer_.append(text);
  }
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  static constexpr std::size_t kBuffer = std::size_t{1} << 16;
  std::ostream& out_;
  boost::json::serializer serializer_;
  std::string buffer_;
};

}  // namespace

std::string Label(const TreeNode& node) {
  const std::string partNumber = Printable(node.partNumber), file = Printable(node.file);
  std::string label =
      node.kind == TreeNode::Kind::Root ? partNumber : fmt::format("{}  {}", Printable(node.instance), partNumber);
  switch (node.kind) {
    case TreeNode::Kind::Root:
      label += fmt::format("  [root, {}]", file);
      break;
    case TreeNode::Kind::Reference:
      label += fmt::format("  [reference, {}]", file);
      break;
    case TreeNode::Kind::Component:
      label += "  [component]";
      break;
    case TreeNode::Kind::NotLoaded:
      label += file.empty() ? "  [not loaded]" : fmt::format("  [not loaded, {}]", file);
      break;
  }
  if (node.childrenNotShown != 0) label += fmt::format("  ({} children not shown)", node.childrenNotShown);
  if (node.asAbove) label += "  (as above)";
  return label;
}

const char* KindName(TreeNode::Kind kind) {
  switch (kind) {
    case TreeNode::Kind::Root:
      return "root";
    case TreeNode::Kind::Reference:
      return "reference";
    case TreeNode::Kind::Component:
      return "component";
    case TreeNode::Kind::NotLoaded:
      return "notLoaded";
  }
  return "";
}

TreeNode ReadTree(const CATBaseUnknown_var& document, const TreeOptions& options) {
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
  Walker(options, file.parent_path().string()).Walk(root, &node);
  return node;
}

std::vector<TreeNode> NotLoadedReferences(const CATBaseUnknown_var& document) {
  CATBaseUnknown_var root;
  Require(VLXGetProduct(document, root, true, false, false), "VLXGetProduct");
  CVlxString storage;
  Require(VLXGetDocumentStorageName(document, storage), "VLXGetDocumentStorageName");
  const std::filesystem::path file(Narrow(storage));
  PartNumber(root);
  std::vector<TreeNode> notLoaded;
  Walker(TreeOptions{}, file.parent_path().string(), &notLoaded).Walk(root);
  return notLoaded;
}

void PrintTree(const TreeNode& root, std::ostream& out) {
  fmt::print(out, "{}\n", Label(root));
  // Depth first on a work list of its own: each entry a node, its next child to print and
  // the prefix of its children's lines.
  struct Pending {
    const TreeNode* node;
    std::size_t next;
    std::string prefix;
  };
  std::vector<Pending> pending{{&root, 0, ""}};
  while (!pending.empty()) {
    Pending& at = pending.back();
    if (at.next == at.node->children.size()) {
      pending.pop_back();
      continue;
    }
    const TreeNode& child = at.node->children[at.next++];
    const bool last = at.next == at.node->children.size();
    fmt::print(out, "{}{}{}\n", at.prefix, last ? "└── " : "├── ", Label(child));
    if (!child.children.empty()) pending.push_back({&child, 0, at.prefix + (last ? "    " : "│   ")});
  }
}

void PrintTreeJson(const TreeNode& root, std::ostream& out) { JsonWriter(out).Write(root); }

}  // namespace vlxdoc
