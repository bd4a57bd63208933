// vlxdoc kinematics: the recorded motions of an assembly as tables, one per replay and
// moved product.
#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include <boost/json.hpp>
#include <filesystem>
#include <set>

#include "AtomicFile.h"
#include "Environment.h"
#include "Extraction.h"
#include "Failure.h"
#include "Tool.h"
#include "VLXKinematicsModel.h"

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;
namespace kin = vlx::kin;

// The longest file name made from aliases, before its extension and any suffix.
constexpr std::size_t kMaxNameLength = 120;

std::string JsonText(const std::string& text) { return boost::json::serialize(boost::json::string(text)); }

// One table: a header line "time,v0,...,v11", then one line per sample.
std::string Csv(const Table& table) {
  std::string out = "time";
  for (std::size_t v = 0; v < kin::kValuesPerSample; ++v) out += fmt::format(",v{}", v);
  out += '\n';
  const std::vector<double>& data = table.track->Data();
  for (std::size_t s = 0; s < table.track->Size(); ++s) {
    for (std::size_t k = 0; k < kin::kSampleStride; ++k) {
      if (k) out += ',';
      out += kin::DoubleText(data[s * kin::kSampleStride + k], false);
    }
    out += '\n';
  }
  return out;
}

// One table: {"product", "replay", "moved", "samples": [[time, v0, ..., v11], ...]}.
std::string Json(const Table& table) {
  std::string out = fmt::format("{{\"product\": {}, \"replay\": {}, \"moved\": {}, \"samples\": [",
                                JsonText(table.product), JsonText(table.replay), JsonText(table.moved));
  const std::vector<double>& data = table.track->Data();
  for (std::size_t s = 0; s < table.track->Size(); ++s) {
    out += s ? ",\n  [" : "\n  [";
    for (std::size_t k = 0; k < kin::kSampleStride; ++k) {
      if (k) out += ", ";
      out += kin::DoubleText(data[s * kin::kSampleStride + k], true);
    }
    out += ']';
  }
  out += "]}";
  return out;
}

// An alias as part of a file name: letters, digits, '-', '_' and '.' kept, anything
// else (a separator, a control character, a blank) as '_'; no leading dot, so that
// neither ".." nor a hidden file can come out of it.
std::string Safe(const std::string& alias) {
  std::string name;
  for (const char c : alias.substr(0, kMaxNameLength)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    name += kept ? c : '_';
  }
  if (name.empty()) name = "_";
  if (name.front() == '.') name.front() = '_';
  return name;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "<product>__<replay>__<moved>.<ext>", with "-2", "-3", ... where two tables would
// otherwise share a name (compared without case, for file systems that ignore it).
std::vector<std::string> FileNames(const std::vector<Table>& tables, const std::string& extension) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const Table& table : tables) {
    const std::string base = Safe(table.product) + "__" + Safe(table.replay) + "__" + Safe(table.moved);
    std::string name = base + "." + extension;
    for (int n = 2; !taken.insert(Lower(name)).second; ++n) name = fmt::format("{}-{}.{}", base, n, extension);
    names.push_back(name);
  }
  return names;
}

struct Options {
  std::string file;
  std::string format = "csv";
  std::string out;
};

int Run(const Options& options, Io& io) {
  const bool json = options.format == "json";
  Extraction extraction = Extract(options.file, StandardErrorIsTerminal() ? &io.err : nullptr);
  if (extraction.tables.empty())
    fmt::print(io.err, "vlxdoc: {}: its replays move no product\n", Printable(options.file));

  if (options.out.empty()) {
    if (json) io.out << "[";
    for (std::size_t t = 0; t < extraction.tables.size(); ++t) {
      const Table& table = extraction.tables[t];
      if (json) {
        io.out << (t ? ",\n" : "\n") << Json(table);
      } else {
        // A comment line names the table; a blank line ends it.
        fmt::print(io.out, "# product {}, replay {}, moved {}\n", Printable(table.product), Printable(table.replay),
                   Printable(table.moved));
        io.out << Csv(table) << '\n';
      }
    }
    if (json) io.out << "\n]\n";
    return kExitOk;
  }

  std::error_code error;
  fs::create_directories(options.out, error);
  if (error || !fs::is_directory(options.out))
    throw Failure(fmt::format("cannot make the folder {}: {}", options.out, error ? error.message() : "not a folder"));
  const std::vector<std::string> names = FileNames(extraction.tables, json ? "json" : "csv");
  // Files made by this run are taken away again when a later one cannot be written, so
  // that a failure leaves no part of the output behind.
  std::vector<fs::path> made;
  for (std::size_t t = 0; t < extraction.tables.size(); ++t) {
    const fs::path path = fs::path(options.out) / names[t];
    const bool existed = fs::exists(fs::symlink_status(path, error));
    const Table& table = extraction.tables[t];
    std::string diagnostic;
    if (!WriteAtomically(path.string(), json ? Json(table) + "\n" : Csv(table), diagnostic)) {
      for (const fs::path& done : made) fs::remove(done, error);
      throw Failure(fmt::format("{} could not be written: {}", path.string(), diagnostic));
    }
    if (!existed) made.push_back(path);
  }
  for (std::size_t t = 0; t < extraction.tables.size(); ++t)
    fmt::print(io.out, "{}  {} samples of {} in {} ({})\n", (fs::path(options.out) / names[t]).string(),
               extraction.tables[t].track->Size(), Printable(extraction.tables[t].moved),
               Printable(extraction.tables[t].replay), Printable(extraction.tables[t].product));
  return kExitOk;
}

}  // namespace

void AddKinematics(CLI::App& app, Io& io, Action& action) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "kinematics", "Extract an assembly's replays: one table (time and 12 values) per replay and moved product");
  command->add_option("FILE", options->file, "the assembly's root document file")->required();
  command->add_option("--format", options->format, "csv or json")
      ->check(CLI::IsMember({"csv", "json"}))
      ->capture_default_str();
  command->add_option("--out", options->out, "a folder for one file per table (standard output when not given)");
  command->callback([options, &io, &action] { action = [options, &io] { return Run(*options, io); }; });
}

}  // namespace vlxdoc
