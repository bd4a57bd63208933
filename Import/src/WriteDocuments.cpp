// Host documents from the assembly: built in the host's session, saved into the folder,
// and taken out of the session again whatever happens; the parts' meshes written beside
// their documents.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "Assembly.h"
#include "HostControl.h"

namespace vlx::import {
namespace {

namespace host = vlx::host;

constexpr std::size_t kMaxNameBytes = 120;
// Instances written with components, at most: there an assembly used n times is n copies
// of its instances, and a few levels of assemblies each used twice multiply them.
constexpr std::size_t kMaxComponentInstances = 1000000;

// The instances inside one use of reference with components, counted up to just past
// kMaxComponentInstances (memo: known counts, npos where not known yet). The depth is
// bounded by the nesting of assemblies.
std::size_t InstancesInside(const Assembly& assembly, std::size_t reference, std::vector<std::size_t>& memo) {
  if (memo[reference] != std::string::npos) return memo[reference];
  std::size_t count = 0;
  for (const Occurrence& occurrence : assembly.references[reference].children) {
    count += 1;
    if (assembly.references[occurrence.reference].assembly)
      count += InstancesInside(assembly, occurrence.reference, memo);
    count = std::min(count, kMaxComponentInstances + 1);
  }
  return memo[reference] = count;
}

host::Product* RootOf(host::Document* document) {
  return dynamic_cast<host::Product*>(document->Roots().front().get());
}

// The documents of one import, removed from the session when it ends.
class Documents {
 public:
  Documents() = default;
  Documents(const Documents&) = delete;
  Documents& operator=(const Documents&) = delete;
  ~Documents() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) host::CurrentSession().Remove(*it);
  }
  host::Document* Add(host::Document* document) {
    made_.push_back(document);
    return document;
  }

 private:
  std::vector<host::Document*> made_;
};

class Writer {
 public:
  Writer(const Assembly& assembly, const std::filesystem::path& folder, const Options& options, Counts& counts)
      : assembly_(assembly), folder_(folder), options_(options), counts_(counts) {}

  // The document of a reference with a file of its own, made on its first use; its
  // instances are made at once unless fill is false (then by Fill).
  host::Document* DocumentOf(std::size_t index, bool fill = true) {
    const auto found = documents_.find(index);
    if (found != documents_.end()) return found->second;
    const Reference& reference = assembly_.references[index];
    const std::string name = FileNameFor(reference.partNumber, taken_);
    const CATUnicodeString path((folder_ / name).string().c_str());
    host::Session& session = host::CurrentSession();
    host::Document* document = made_.Add(reference.assembly ? session.NewProductDocument(reference.partNumber, path)
                                                            : session.NewPartDocument(reference.partNumber, path));
    documents_.emplace(index, document);
    order_.push_back(document);
    names_.push_back(name);
    if (reference.assembly) {
      ++counts_.assemblies;
      if (fill) Fill(*RootOf(document), reference, *document);
    } else {
      ++counts_.parts;
      if (index < assembly_.meshes.size() && assembly_.meshes[index].Triangles() != 0)
        Represent(*document, assembly_.meshes[index], reference.partNumber, name);
    }
    return document;
  }

  // The instances of a document made with fill false.
  void Fill(std::size_t index) {
    host::Document* document = documents_.at(index);
    Fill(*RootOf(document), assembly_.references[index], *document);
  }

  // Saves every document; the files keep the order of first use. Each file names the
  // others by the storage names they were made with, so the order of saving is free.
  bool Save(std::vector<std::string>& files, std::string& reason) {
    for (std::size_t i = 0; i < order_.size(); ++i) {
      if (options_.cancelled && options_.cancelled()) {
        reason = kCancelled;
        return false;
      }
      if (!host::CurrentSession().SaveFile(order_[i])) {
        reason = "cannot write " + names_[i] + ": " + host::CurrentSession().LastSaveDiagnostic();
        return false;
      }
      if (options_.progress)
        options_.progress(
            {Progress::Stage::Writing, static_cast<double>(i + 1) / static_cast<double>(order_.size())});
    }
    files = names_;
    return true;
  }

 private:
  // Writes the part's mesh beside its document (documentName with ".glb" for ".json"),
  // which names it as its root's shape representation.
  void Represent(host::Document& document, const vlx::shapes::Mesh& mesh, const std::string& partNumber,
                 const std::string& documentName) {
    const std::string name = documentName.substr(0, documentName.size() - 5) + ".glb";
    const std::filesystem::path file = folder_ / name;
    try {
      vlx::shapes::StoreGlb(file, mesh, partNumber);
    } catch (const std::exception& failed) {
      throw std::runtime_error("cannot write " + name + ": " + failed.what());
    }
    document.SetShapeRepresentation(RootOf(&document), file.string());
    ++counts_.representations;
    counts_.triangles += mesh.Triangles();
  }

  // The instances of reference's occurrences under product (a root, or a component of
  // document).
  void Fill(host::Product& product, const Reference& reference, host::Document& document) {
    // A name of spaces only is none.
    const auto blank = [](const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; };
    std::unordered_set<std::string> given;
    for (const Occurrence& occurrence : reference.children)
      if (!blank(occurrence.name)) given.insert(occurrence.name);
    std::unordered_map<std::string, std::size_t> serials;  // last serial used per part number
    for (const Occurrence& occurrence : reference.children) {
      const Reference& used = assembly_.references[occurrence.reference];
      std::string name = occurrence.name;
      if (blank(name)) {
        // As the host names a new instance: "<partNumber>.<n>", the first n free.
        std::size_t& serial = serials[used.partNumber];
        do name = used.partNumber + '.' + std::to_string(++serial);
        while (given.count(name));
        given.insert(name);
      }
      host::Product* instance;
      if (used.assembly && options_.components) {
        host::Product* component = document.NewProduct(used.partNumber);
        Fill(*component, used, document);
        instance = product.AddInstance(std::move(name), component);
        ++counts_.components;
      } else {
        instance = product.AddInstance(std::move(name), RootOf(DocumentOf(occurrence.reference)));
      }
      instance->SetPlacement(occurrence.position);
      ++counts_.instances;
    }
  }

  const Assembly& assembly_;
  const std::filesystem::path& folder_;
  const Options& options_;
  Counts& counts_;
  Documents made_;
  std::unordered_map<std::size_t, host::Document*> documents_;
  std::vector<host::Document*> order_;  // by first use
  std::vector<std::string> names_;      // their file names
  std::unordered_set<std::string> taken_;
};

}  // namespace

std::string FileNameFor(const std::string& partNumber, std::unordered_set<std::string>& taken) {
  std::string stem;
  for (const char c : partNumber) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u < 0x80 && std::isalnum(u)) || c == '-' || c == '_' || c == '.';
    stem += plain ? c : '_';
  }
  // No hidden file, no "." or "..": leading dots go.
  stem.erase(0, stem.find_first_not_of('.'));
  if (stem.size() > kMaxNameBytes) stem.resize(kMaxNameBytes);
  if (stem.empty()) stem = "product";
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string name = stem + ".json";
  for (std::size_t n = 2; !taken.insert(lower(name)).second; ++n) name = stem + '-' + std::to_string(n) + ".json";
  return name;
}

bool WriteDocuments(const Assembly& assembly, const std::filesystem::path& folder, const Options& options,
                    std::vector<std::string>& files, Counts& counts, std::string& reason) {
  if (options.components) {
    std::vector<std::size_t> memo(assembly.references.size(), std::string::npos);
    std::size_t total = 0;
    for (const std::size_t root : assembly.roots)
      total = std::min(total + InstancesInside(assembly, root, memo), kMaxComponentInstances + 1);
    if (total > kMaxComponentInstances) {
      reason = "the assembly cannot be built: with components it makes more than " +
               std::to_string(kMaxComponentInstances) + " instances";
      return false;
    }
  }
  Writer writer(assembly, folder, options, counts);
  try {
    // The roots' documents first, so that their files come first.
    for (const std::size_t root : assembly.roots) writer.DocumentOf(root, false);
    for (const std::size_t root : assembly.roots) writer.Fill(root);
    return writer.Save(files, reason);
  } catch (const std::invalid_argument& refused) {
    reason = std::string("the assembly cannot be built: ") + refused.what();
    return false;
  } catch (const std::runtime_error& failed) {
    reason = failed.what();
    return false;
  }
}

}  // namespace vlx::import
