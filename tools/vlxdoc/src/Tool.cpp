#include "Tool.h"

#include <fmt/ostream.h>

#include <CLI/CLI.hpp>
#include <new>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"

namespace vlxdoc {
namespace {

// The subcommands, in the order --help lists them. A new one has its row here (and the
// places that Tool.h names).
constexpr AddCommand kCommands[] = {
    AddInfo,       AddTree,       AddContainers, AddCheck, AddNew,  AddKinematics, AddPlot, AddCleanConnectors,
    AddImportStep, AddExportGltf, AddClash,      AddView,  AddFaults, AddSweep,
};

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"vlxdoc: inspect, walk and check host document files through VLXCommonDocument", "vlxdoc"};
  app.set_version_flag("--version", std::string("vlxdoc ") + VLXDOC_VERSION);
  app.require_subcommand(1, 1);
  Io io{out, err};
  Action action;
  for (const AddCommand add : kCommands) add(app, io, action);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    app.exit(e, out, err);
    return kExitUsage;
  }

  try {
    int status = kExitUsage;
    {
      const SessionScope session;
      if (action) status = action();
    }
    // Output that could not be written (a full disk, a closed pipe) is a failure too.
    out.flush();
    if (!out) throw Failure("cannot write the output");
    return status;
  } catch (const Failure& failure) {
    fmt::print(err, "vlxdoc: error: {}\n", failure.what());
    return failure.ExitCode();
  } catch (const std::bad_alloc&) {
    fmt::print(err, "vlxdoc: error: out of memory\n");
  } catch (const std::exception& e) {
    fmt::print(err, "vlxdoc: error: {}\n", e.what());
  }
  return kExitFailure;
}

}  // namespace vlxdoc
