/*
 * Reads what a document is into a DocumentInfo and prints it as one block of lines per file.
 * ReadInfo asks the library for the class, storage name, state and root, and finishes with
 * ReadContainers; PrintInfo only formats what was gathered. AddInfo registers the command, whose
 * action opens the files one after another and catches a Failure per file, so one bad document
 * doesn't keep the rest from being shown.
 */
#include "Info.h"

#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "Tool.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentContainer.h"
#include "VLXCommonDocumentStructure.h"

namespace vlxdoc {
namespace {

// The document classes the library tells apart, in the order they are tested.
constexpr const char* kClasses[] = {"CATProduct", "CATPart", "cgr", "CATSpecClip"};

// The first name in kClasses that the library confirms wins, so the order of that list decides for
// a document that matches more than one.
std::string DocumentClass(const CATBaseUnknown_var& document) {
  for (const char* name : kClasses) {
    bool is = false;
    Require(VLXDocumentIsOfType(document, CVlxString(name), is), "VLXDocumentIsOfType");
    if (is) return name;
  }
  // Any other class: the library only tests kinds by name, so its own name is the host's.
  return document->IsA();
}

}  // namespace

std::vector<ContainerInfo> ReadContainers(const CATBaseUnknown_var& document) {
  vlx::host::Document* host = HostDocument(document);
  if (!host) throw Failure("the handle holds no document of the host");
  std::vector<ContainerInfo> containers;
  // The library finds a container by its name but lists none: the names come from the
  // host, and each container is then looked up through the library.
  for (const auto& container : host->Containers()) {
    CATBaseUnknown_var found;
    Require(VLXDocumentGetContainer(document, Wide(container->Name()), found), "VLXDocumentGetContainer");
    // The cast gives null for a null pointer as well as for an object of another type, so both end
    // in the Failure below.
    const auto* reached = dynamic_cast<const vlx::host::Container*>(found.get());
    if (!reached) throw Failure(fmt::format("the container {} is no container of the host", container->Name()));
    containers.push_back({reached->Name(), reached->Type(), reached->SuperType(), reached->Features().Size()});
  }
  return containers;
}

DocumentInfo ReadInfo(const CATBaseUnknown_var& document) {
  DocumentInfo info;
  info.documentClass = DocumentClass(document);
  CVlxString storage;
  Require(VLXGetDocumentStorageName(document, storage), "VLXGetDocumentStorageName");
  info.storageName = Narrow(storage);
  Require(VLXDocumentIsReadOnly(document, info.readOnly), "VLXDocumentIsReadOnly");
  Require(VLXGetDocumentDirty(document, info.modified), "VLXGetDocumentDirty");

  CATBaseUnknown_var root;
  Require(VLXGetDocumentRoot(document, root), "VLXGetDocumentRoot");
  bool product = false;
  // A document without a root is no error: product stays false and info.root stays empty, which
  // PrintInfo shows as "none".
  if (!root.IsNull()) Require(VLXIsAProduct(root, product), "VLXIsAProduct");
  if (product) {
    CVlxString partNumber;
    Require(VLXProductPartNumber(root, partNumber), "VLXProductPartNumber");
    info.root = "product " + Narrow(partNumber);
  } else if (!root.IsNull()) {
    // No test stands behind this word: a root that is there and is no product counts as a part.
    info.root = "part";
  }
  // For other classes the part isn't asked for, and hasPart keeps its default of false.
  if (info.documentClass == "CATPart") {
    CATBaseUnknown_var part;
    Require(VLXGetPart(document, part), "VLXGetPart");
    info.hasPart = !part.IsNull();
  }
  info.containers = ReadContainers(document);
  return info;
}

void PrintInfo(const std::string& file, const DocumentInfo& info, std::ostream& out) {
  fmt::print(out, "{}\n", Printable(file));
  fmt::print(out, "  class       {}\n", Printable(info.documentClass));
  fmt::print(out, "  storage     {}\n", Printable(info.storageName));
  fmt::print(out, "  read-only   {}\n", info.readOnly ? "yes" : "no");
  fmt::print(out, "  modified    {}\n", info.modified ? "yes" : "no");
  fmt::print(out, "  root        {}\n", info.root.empty() ? "none" : Printable(info.root));
  fmt::print(out, "  part        {}\n", info.hasPart ? "yes" : "none");
  if (info.containers.empty()) fmt::print(out, "  containers  none\n");
  for (std::size_t i = 0; i < info.containers.size(); ++i) {
    const ContainerInfo& c = info.containers[i];
    // The label stands on the first row only; the empty one is padded to the same 11 columns, so
    // later containers line up beneath it. A count of 1 prints "1 member", 0 prints "0 members".
    fmt::print(out, "  {:<11} {} ({}, {} member{})\n", i == 0 ? "containers" : "", Printable(c.name), Printable(c.type),
               c.members,
               c.members == 1 ? "" : "s");
  }
}

void AddInfo(CLI::App& app, Io& io, Action& action) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* command = app.add_subcommand(
      "info", "Show documents: class, storage name, read-only and modified state, root, part, containers");
  command->add_option("FILE", *files, "document files")->required();
  // The action runs after AddInfo has returned, so it shares ownership of files; io and action are
  // held by reference and must outlive it.
  command->callback([files, &io, &action] {
    action = [files, &io] {
      int status = kExitOk;
      for (std::size_t i = 0; i < files->size(); ++i) {
        const std::string& file = (*files)[i];
        if (i != 0) fmt::print(io.out, "\n");
        try {
          // Declared before the document is opened, so the session ends after the temporary handle
          // of the next statement is gone.
          const SessionScope session;
          // ReadInfo finishes before PrintInfo starts, so a document that fails while being read
          // leaves no half-printed block.
          PrintInfo(file, ReadInfo(OpenDocument(file)), io.out);
        } catch (const Failure& failure) {
          fmt::print(io.err, "vlxdoc: error: {}: {}\n", file, failure.what());
          // A later success doesn't reset this: one failed file among several makes the exit code
          // a failure.
          status = kExitFailure;
        }
      }
      return status;
    };
  });
}

}  // namespace vlxdoc
