// vlxdoc kinematics: the recorded motions of an assembly as tables, one per replay and
// moved product.
#include <CLI/CLI.hpp>
#include <fmt/ostream.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <set>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitExtraction.h"
#include "VLXToolkitFailure.h"
#include "HostFiles.h"
#include "VLXToolkitProgress.h"
#include "Tool.h"
#include "VLXKinematicsModel.h"

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;
namespace kin = vlx::kin;

namespace files = vlx::host::files;

// The longest name of a table file, its extension and "-N" included: with the writer's
// temporary affixes (".", ".tmp-PID-N") it stays below NAME_MAX (255 bytes).
constexpr std::size_t kMaxFileName = 200;
// What the name before its extension may take: room for ".json" and a "-N" of six digits.
constexpr std::size_t kMaxBase = kMaxFileName - 5 - 7;
// "~" and eight hex digits of the whole name, after the parts of a name that was cut.
constexpr std::size_t kHashLength = 9;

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
// else (a separator, a control character, a blank, each byte of a UTF-8 character) as
// '_'; no leading dot, so that neither ".." nor a hidden file can come out of it.
std::string Safe(const std::string& alias) {
  std::string name;
  for (const char c : alias) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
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

// 64-bit FNV-1a: the same name gives the same hash in every run.
std::uint64_t Hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

// "<product>__<replay>__<moved>", at most kMaxBase bytes: when longer, each part is cut
// to its share (a short part leaves its room to the others) and a hash of the whole
// name follows, so that names cut alike stay apart.
std::string BaseName(const Table& table) {
  std::string parts[3] = {Safe(table.product), Safe(table.replay), Safe(table.moved)};
  const std::string whole = parts[0] + "__" + parts[1] + "__" + parts[2];
  if (whole.size() <= kMaxBase) return whole;
  std::size_t room = kMaxBase - 4 - kHashLength;
  std::size_t order[3] = {0, 1, 2};
  std::sort(std::begin(order), std::end(order),
            [&](std::size_t a, std::size_t b) { return parts[a].size() < parts[b].size(); });
  for (std::size_t k = 0; k < 3; ++k) {
    std::string& part = parts[order[k]];
    part = files::CutUtf8(part, room / (3 - k));
    room -= part.size();
  }
  return fmt::format("{}__{}__{}~{:08x}", parts[0], parts[1], parts[2], Hash(whole) & 0xffffffffU);
}

// "<product>__<replay>__<moved>.<ext>", with "-2", "-3", ... where two tables would
// otherwise share a name (compared without case, for file systems that ignore it).
std::vector<std::string> FileNames(const std::vector<Table>& tables, const std::string& extension) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const Table& table : tables) {
    const std::string base = BaseName(table);
    std::string name = base + "." + extension;
    for (int n = 2; !taken.insert(Lower(name)).second; ++n) name = fmt::format("{}-{}.{}", base, n, extension);
    names.push_back(name);
  }
  return names;
}

// The folders a run made for its output, removed again (when empty) unless it succeeded.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    std::error_code error;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, error);
  }
  // Makes folder and the folders above it that are missing.
  void Make(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error).lexically_normal();
    for (fs::path at = absolute; !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) {
      made_.insert(made_.begin(), at);
      if (at == at.parent_path()) break;
    }
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder))
      throw Failure(
          fmt::format("cannot make the folder {}: {}", folder.string(), error ? error.message() : "not a folder"));
  }
  void Keep() noexcept { made_.clear(); }

 private:
  std::vector<fs::path> made_;  // outermost first
};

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

  MadeFolders folders;
  folders.Make(options.out);
  const std::vector<std::string> names = FileNames(extraction.tables, json ? "json" : "csv");
  // Every table goes to a temporary first; only when all are written are they renamed
  // into place, and a rename that fails takes back those before it. A failing run leaves
  // the folder as it was, and removes it when it made it.
  std::vector<files::PendingFile> pending(extraction.tables.size());
  std::string diagnostic;
  for (std::size_t t = 0; t < extraction.tables.size(); ++t) {
    const fs::path path = fs::path(options.out) / names[t];
    const Table& table = extraction.tables[t];
    if (!pending[t].Write(path.string(), json ? Json(table) + "\n" : Csv(table), diagnostic))
      throw Failure(fmt::format("{} could not be written: {}", path.string(), diagnostic));
  }
  if (!files::CommitAll(pending, diagnostic))
    throw Failure(fmt::format("the tables could not be written: {}", diagnostic));
  folders.Keep();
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
