// The tool: its subcommands and the dispatcher that main calls.
//
// A subcommand is a module with an Add function that declares it on the command line
// and sets the action to run once the line has parsed. A new subcommand is its module,
// the declaration of its Add function below, its row in the table of Tool.cpp, its
// source in tools/vlxdoc/CMakeLists.txt and its row in the README's table of commands
// (a test compares that table with --help).
#pragma once

#include <functional>
#include <ostream>

namespace CLI {
class App;
}

namespace vlxdoc {

// Where a command writes its report and its complaints.
struct Io {
  std::ostream& out;
  std::ostream& err;
};

// What a parsed subcommand runs; its result is the exit code. It may throw Failure.
using Action = std::function<int()>;

// Declares one subcommand under app, with the action it sets when it is chosen.
using AddCommand = void (*)(CLI::App& app, Io& io, Action& action);

// The tool's whole run: parses the command line, runs the chosen subcommand in a
// clean host session and prints any failure. Returns the exit code (VLXToolkitFailure.h).
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The subcommands' Add functions, one module each.
void AddInfo(CLI::App& app, Io& io, Action& action);
void AddTree(CLI::App& app, Io& io, Action& action);
void AddContainers(CLI::App& app, Io& io, Action& action);
void AddCheck(CLI::App& app, Io& io, Action& action);
void AddNew(CLI::App& app, Io& io, Action& action);
void AddKinematics(CLI::App& app, Io& io, Action& action);
void AddPlot(CLI::App& app, Io& io, Action& action);
void AddCleanConnectors(CLI::App& app, Io& io, Action& action);
void AddImportStep(CLI::App& app, Io& io, Action& action);
void AddExportGltf(CLI::App& app, Io& io, Action& action);
void AddClash(CLI::App& app, Io& io, Action& action);
void AddView(CLI::App& app, Io& io, Action& action);
void AddSweep(CLI::App& app, Io& io, Action& action);
void AddFaults(CLI::App& app, Io& io, Action& action);

}  // namespace vlxdoc
