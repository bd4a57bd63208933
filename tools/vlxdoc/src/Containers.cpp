// vlxdoc containers: the applicative containers of a document.
#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "Info.h"
#include "Tool.h"
#include "VLXCommonDocumentContainer.h"
#include "VLXCommonFeature.h"

namespace vlxdoc {
namespace {

// The members of type of one container, through the library's listing, each by its
// alias.
void PrintMembersOf(const std::string& label, const CATBaseUnknown_var& container, const std::string& type, Io& io) {
  std::vector<CATBaseUnknown_var> members;
  // A failed listing ends the command here, after the containers before this one have already been
  // printed.
  Require(VLXDocumentContainerListMember(container, Wide(type), members), "VLXDocumentContainerListMember");
  // The heading is printed for an empty container too, as "0 members"; only a count of 1 takes the
  // singular.
  fmt::print(io.out, "{}: {} {} of type {}\n", label, members.size(), members.size() == 1 ? "member" : "members",
             Printable(type));
  for (const CATBaseUnknown_var& member : members) {
    CVlxString alias;
    Require(VLXFeatureGetAlias(member, alias), "VLXFeatureGetAlias");
    fmt::print(io.out, "  {}\n", Printable(Narrow(alias)));
  }
}

// Takes the root container by its own call and prints it first, then looks up each container that
// ReadContainers gives by its name.
int PrintMembers(const std::string& file, const std::string& type, Io& io) {
  const CATBaseUnknown_var document = OpenDocument(file);
  CATBaseUnknown_var root;
  Require(VLXDocumentGetRootContainer(document, root), "VLXDocumentGetRootContainer");
  PrintMembersOf("root container", root, type, io);
  for (const ContainerInfo& c : ReadContainers(document)) {
    CATBaseUnknown_var container;
    // The lookup uses the name as it was read; Printable is applied only to the label, since a
    // changed name might not be found.
    Require(VLXDocumentGetContainer(document, Wide(c.name), container), "VLXDocumentGetContainer");
    PrintMembersOf(Printable(c.name), container, type, io);
  }
  return kExitOk;
}

}  // namespace

void AddContainers(CLI::App& app, Io& io, Action& action) {
  auto file = std::make_shared<std::string>();
  auto memberType = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("containers", "List a document's applicative containers");
  command->add_option("FILE", *file, "the document file")->required();
  command->add_option("--members", *memberType,
                      "list the members of this type (e.g. CATIConnector) of each container and of the root container");
  command->callback([file, memberType, &io, &action] {
    action = [file, memberType, &io] {
      // An empty type counts as no --members, so the table is printed instead.
      if (!memberType->empty()) return PrintMembers(*file, *memberType, io);
      // The document's handle is a temporary that ends with this statement; the table needs only
      // the values read from it.
      std::vector<ContainerInfo> containers = ReadContainers(OpenDocument(*file));
      // Made printable before the widths are measured, so that the columns fit the text that is
      // really shown.
      for (ContainerInfo& c : containers) {
        c.name = Printable(c.name);
        c.type = Printable(c.type);
        c.superType = Printable(c.superType);
      }
      if (containers.empty()) {
        fmt::print(io.out, "{}: no applicative containers\n", *file);
        return kExitOk;
      }
      // The starting widths are the lengths of the headings NAME, TYPE and SUPER-TYPE, so a column
      // is never narrower than its heading. With names of 6 and 12 characters, the first column
      // grows from 4 to 12. MEMBERS comes last and needs no width.
      std::size_t nameWidth = 4, typeWidth = 4, superWidth = 10;
      for (const ContainerInfo& c : containers) {
        nameWidth = std::max(nameWidth, c.name.size());
        typeWidth = std::max(typeWidth, c.type.size());
        superWidth = std::max(superWidth, c.superType.size());
      }
      fmt::print(io.out, "{:<{}}  {:<{}}  {:<{}}  {}\n", "NAME", nameWidth, "TYPE", typeWidth, "SUPER-TYPE",
                 superWidth, "MEMBERS");
      for (const ContainerInfo& c : containers)
        fmt::print(io.out, "{:<{}}  {:<{}}  {:<{}}  {}\n", c.name, nameWidth, c.type, typeWidth, c.superType,
                   superWidth, c.members);
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
