// Reads document files through the host's reader (file::Load, as the host opens a file)
// and prints one JSON line for each: its name (its folder's name and its own), whether it
// was accepted and, if not, the reason; for a document read, what was read: its class,
// the objects counted, the instances of other files' roots, the roots, every reference
// product in the order of the document (part number, father, shape representation) with
// its children (instance name, part number, reference, the file of its reference,
// placement), the containers with their features and links, the replays with their
// samples, and the document's text as the writer gives it. Whether the limits of the
// reader's fuzz target (well below the defaults) accept it is given beside.
//
// The same program is built for Linux, where the reader takes simdjson's parse wherever
// it reads alike, and for Windows, where every text goes through the exact parser: the
// test CorpusReadingAlike compares their lines over the reader's corpus.
//
// corpus_reading PATH...: a file, or a folder, whose regular files are read in the order
// of their names. Exit status 0 when every path could be listed and no host object was
// left alive, 2 otherwise.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/json.hpp>

#include "HostControl.h"
#include "HostDocumentFile.h"
#include "VLXPlatform.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace host = vlx::host;
namespace file = vlx::host::file;
namespace platform = vlx::platform;

// The fuzz target's limits (fuzz/DocumentReaderFuzzer.cpp), which its corpus reaches.
file::Limits SmallLimits() {
  file::Limits limits;
  limits.maxFileBytes = std::size_t{1} << 20;
  limits.maxDepth = 24;
  limits.maxStringBytes = 256;
  limits.maxElements = 2048;
  return limits;
}

json::string_view View(const CATUnicodeString& text) { return text.Bytes(); }

// The reason of a refusal without the file's name it starts with (which differs between
// systems); the whole diagnostic where it names no file.
std::string Reason(const std::string& diagnostic, const std::string& path) {
  const std::string prefix = path + ": ";
  return diagnostic.starts_with(prefix) ? diagnostic.substr(prefix.size()) : diagnostic;
}

template <class Numbers>
json::array NumberArray(const Numbers& numbers) {
  json::array out;
  for (const double number : numbers) out.emplace_back(number);
  return out;
}

// The index of each object in its list, for the fields that name another.
template <class T>
json::value IndexIn(const std::vector<const T*>& list, const T* object) {
  if (!object) return nullptr;
  const auto found = std::find(list.begin(), list.end(), object);
  if (found == list.end()) return "outside the document";
  return static_cast<std::int64_t>(found - list.begin());
}

json::object WhatWasRead(const host::Document& document, const file::Assembly& assembly) {
  json::object out;
  out["class"] = document.IsA();
  out["objects"] = assembly.objects;

  std::vector<const host::Product*> products;  // the reference products: roots and components
  for (const host::Ref<host::Product>& product : document.Products()) products.push_back(product.get());
  // An instance by its father's index and its name.
  const auto instance = [&](const host::Product* product) -> json::value {
    if (!product) return nullptr;
    if (product->IsReferenceProduct()) return json::object{{"reference", IndexIn(products, product)}};
    return json::object{{"father", IndexIn(products, static_cast<const host::Product*>(product->Father()))},
                        {"instance", View(product->InstanceName())}};
  };
  json::array references;
  for (const host::Product* reference : assembly.references) references.emplace_back(instance(reference));
  out["references"] = std::move(references);

  json::array roots;
  for (const CATBaseUnknown_var& root : document.Roots())
    roots.emplace_back(IndexIn(products, dynamic_cast<const host::Product*>(root.get())));
  out["roots"] = std::move(roots);

  json::array productList;
  for (const host::Product* product : products) {
    json::object entry;
    entry["partNumber"] = View(product->PartNumber());
    entry["father"] = IndexIn(products, static_cast<const host::Product*>(product->Father()));
    const std::string& shape = document.ShapeRepresentation(product);
    if (!shape.empty()) entry["shapeRepresentation"] = shape;
    json::array children;
    for (const host::Ref<host::Product>& child : product->Children()) {
      json::object item;
      item["instance"] = View(child->InstanceName());
      item["partNumber"] = child->PartNumber().IsNull() ? json::value(nullptr) : json::value(View(child->PartNumber()));
      item["reference"] = IndexIn(products, static_cast<const host::Product*>(child->Reference()));
      item["referenceFile"] = child->ReferenceFile();
      item["placement"] = NumberArray(child->Placement());
      item["children"] = child->Children().size();
      children.emplace_back(std::move(item));
    }
    entry["children"] = std::move(children);
    productList.emplace_back(std::move(entry));
  }
  out["products"] = std::move(productList);

  json::array containers;
  for (const host::Container* container : [&] {
         std::vector<const host::Container*> all{&document.RootContainer()};
         for (const host::Ref<host::Container>& c : document.Containers()) all.push_back(c.get());
         return all;
       }()) {
    json::object entry;
    entry["name"] = container->Name();
    entry["type"] = container->Type();
    entry["superType"] = container->SuperType();
    entry["part"] = container->IsPartContainer();
    json::array features;
    for (const host::Ref<host::Feature>& feature : container->Features()) {
      json::object item;
      item["id"] = feature->Id();
      item["alias"] = feature->Alias();
      item["type"] = feature->Type();
      item["father"] = feature->Father() ? json::value(feature->Father()->Id()) : json::value(nullptr);
      json::array pointsTo;
      for (const host::Feature* target : feature->PointsTo()) pointsTo.emplace_back(target->Id());
      item["pointsTo"] = std::move(pointsTo);
      features.emplace_back(std::move(item));
    }
    entry["features"] = std::move(features);
    containers.emplace_back(std::move(entry));
  }
  out["containers"] = std::move(containers);

  json::array replays;
  for (const host::Ref<host::Replay>& replay : document.Replays()) {
    json::object entry;
    entry["alias"] = replay->Alias();
    json::array channels;
    for (const host::Ref<host::ReplayChannel>& channel : replay->Channels()) {
      json::object item;
      item["productMove"] = channel->IsProductMove();
      item["moved"] = instance(channel->Moved());
      item["samples"] = NumberArray(channel->Samples());
      channels.emplace_back(std::move(item));
    }
    entry["channels"] = std::move(channels);
    replays.emplace_back(std::move(entry));
  }
  out["replays"] = std::move(replays);
  out["text"] = file::Text(document);
  return out;
}

void PrintReading(const fs::path& path) {
  const std::string text = platform::TextOf(path);
  json::object line;
  line["file"] = platform::GenericTextOf(path.parent_path().filename() / path.filename());
  {
    file::Assembly assembly;
    std::string diagnostic;
    const host::Ref<host::Document> document = file::Load(text, {}, diagnostic, {}, &assembly);
    line["accepted"] = static_cast<bool>(document);
    if (document) {
      for (json::key_value_pair& member : WhatWasRead(*document, assembly)) line[member.key()] = std::move(member.value());
    } else {
      line["reason"] = Reason(diagnostic, text);
    }
  }
  {
    std::string diagnostic;
    const host::Ref<host::Document> document = file::Load(text, {}, diagnostic, SmallLimits());
    json::object small;
    small["accepted"] = static_cast<bool>(document);
    if (!document) small["reason"] = Reason(diagnostic, text);
    line["smallLimits"] = std::move(small);
  }
  const std::string out = json::serialize(line) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path path = platform::PathOf(argv[i]);
    std::error_code error;
    if (!fs::is_directory(path, error)) {
      PrintReading(path);
      continue;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file(error)) files.push_back(it->path());
    if (error) {
      std::fprintf(stderr, "corpus_reading: %s: %s\n", argv[i], error.message().c_str());
      status = 2;
      continue;
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().u8string() < b.filename().u8string(); });
    for (const fs::path& file : files) PrintReading(file);
  }
  if (host::LiveObjects() != 0) {
    std::fprintf(stderr, "corpus_reading: host objects left alive\n");
    status = 2;
  }
  return status;
}
