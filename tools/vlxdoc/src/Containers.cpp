// vlxdoc containers: the applicative containers of a document.
#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include "Environment.h"
#include "Failure.h"
#include "Info.h"
#include "Tool.h"

namespace vlxdoc {

void AddContainers(CLI::App& app, Io& io, Action& action) {
  auto file = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("containers", "List a document's applicative containers");
  command->add_option("FILE", *file, "the document file")->required();
  // --members TYPE (the members of each container, through the library's member
  // listing) is declared here when that listing exists.
  command->callback([file, &io, &action] {
    action = [file, &io] {
      std::vector<ContainerInfo> containers = ReadContainers(OpenDocument(*file));
      for (ContainerInfo& c : containers) {
        c.name = Printable(c.name);
        c.type = Printable(c.type);
        c.superType = Printable(c.superType);
      }
      if (containers.empty()) {
        fmt::print(io.out, "{}: no applicative containers\n", *file);
        return kExitOk;
      }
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
