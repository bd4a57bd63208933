// vlxdoc end to end: `vlxdoc check` and `vlxdoc tree --json` on one document of N products,
// each run as a process of its own, beside Boost.JSON's parse of the same file into a
// monotonic arena in a process of its own (a fork that reads and parses the file), and the
// start of vlxdoc (`vlxdoc --version`) beside /bin/true, and `vlxdoc kinematics` of a wide
// root (one root of N instances, each of a part file of its own with one replay of one
// sample: the replay walk's N^2 name reads across N documents) beside the arena parse of
// the same files. Each figure is a process's: its wall
// time from start to end, and its peak resident memory from getrusage of the child (wait4).
// The memory is reported per product beside the file's own bytes per product. The table at
// the end gives the medians, their ratios and the aims: check at most 2 times the parse,
// tree --json 2.5 times, their memory at most 3 times the file's bytes, the start under 10 ms.
//
// The documents are written by the host's writer in the setup (into a temporary folder,
// removed after): a root of 10 components, each of 10 more, level by level, to N products;
// above 10^5 products, a root of instances of files of 10^5 products each, made so. Beside
// them, the nested shape: ONE file of N products (--nested, 10^5 by default), a root whose
// instances are of components of 10 children each, level by level, the last level's of one
// part file that they all share (the walk's benchmarks' assembly, bench/FanOutAssembly.h).
//
// The kinematics run is timed in seconds against its aim of 1.5 s at 10^4 children.
//
//   vlxdoc_benchmark [--products=10000,100000] [--nested=100000] [--wide=10000] [benchmark flags]
//   (1000000 is taken too: give it with --products; a run of it takes a few minutes)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HostControl.h"
#include "FanOutAssembly.h"
#include "Flags.h"
#include "HostDocumentFile.h"
#include "MedianRatioReporter.h"

extern char** environ;

namespace vlx::bench {
namespace {

namespace fs = std::filesystem;
namespace host = vlx::host;

std::vector<long> gProducts = {10000, 100000};
std::vector<long> gNested = {100000};
constexpr int kFanOut = 10;
constexpr double kTimeAim = 2.0;      // check's wall time over the arena parse's
constexpr double kTreeTimeAim = 2.5;  // tree --json's
constexpr double kMemoryAim = 3.0;  // a command's peak memory per product over the file's bytes per product
constexpr double kStartAim = 10.0;  // milliseconds for vlxdoc --version
std::vector<long> gWide = {10000};
constexpr double kKinematicsAim = 1.5;  // seconds for vlxdoc kinematics of a root of 10^4 children

// The benchmark's folder, named after this process (the first call is the benchmark's own,
// before any child).
const fs::path& Folder() {
  static const fs::path folder = fs::temp_directory_path() / fmt::format("vlx-vlxdoc-benchmark-{}", ::getpid());
  return folder;
}

// Ends the run, its folder removed.
void Fail(const std::string& what) {
  std::fprintf(stderr, "vlxdoc_benchmark: %s\n", what.c_str());
  std::error_code error;
  fs::remove_all(Folder(), error);
  std::exit(1);
}

// The document of a size: its root file, and every file of it with their bytes.
struct Document {
  std::string path;
  std::vector<std::string> files;
  std::uintmax_t bytes = 0;
  long partNumbers = 0;  // the objects with a part number in its files (an instance of a file has one too)
};

// The products of one file at most (a file's text stays within the reader's limits): a
// larger document is a root of instances of files of this many products.
constexpr long kPerFile = 100000;

// Below father, products - 1 more: components of kFanOut children each, level by level.
void Components(host::Document& document, host::Product* father, long products, const std::string& prefix) {
  std::vector<host::Product*> level{father};
  long made = 1;
  while (made < products) {
    std::vector<host::Product*> next;
    for (host::Product* at : level)
      for (int i = 0; i < kFanOut && made < products; ++i, ++made) {
        host::Product* component = document.NewProduct(fmt::format("{}P{}", prefix, made));
        at->AddInstance(fmt::format("{}P{}.1", prefix, made), component);
        next.push_back(component);
      }
    level.swap(next);
  }
}

std::string FileOf(long products, long part) {
  return (Folder() /
          (part < 0 ? fmt::format("cell-{}.json", products) : fmt::format("cell-{}-{}.json", products, part)))
      .string();
}

// The nested shape's file, and the part file that its leaves share.
std::string NestedFileOf(long products) { return (Folder() / fmt::format("nested-{}.json", products)).string(); }
std::string NestedPartOf(long products) { return (Folder() / fmt::format("nested-{}-bolt.json", products)).string(); }

// The files of the document of `products` products: one file of the root and its
// components, or (above kPerFile) the root's file with an instance of each file of up to
// kPerFile products, whose trees make the rest.
long Write(long products) {
  fs::create_directories(Folder());
  host::Session& session = host::CurrentSession();
  std::string diagnostic;
  const std::string rootPath = FileOf(products, -1);
  host::Document* document = session.NewProductDocument("Cell", CATUnicodeString(rootPath));
  auto* root = dynamic_cast<host::Product*>(document->Roots().at(0).get());
  long parts = 0;
  if (products <= kPerFile) {
    Components(*document, root, products, "");
  } else {
    for (long rest = products - 1; rest > 0; ++parts) {
      const long here = std::min(rest, kPerFile);
      rest -= here;
      const std::string path = FileOf(products, parts);
      host::Document* part = session.NewProductDocument(fmt::format("S{}", parts), CATUnicodeString(path));
      Components(*part, dynamic_cast<host::Product*>(part->Roots().at(0).get()), here, fmt::format("S{}.", parts));
      if (!host::file::Store(*part, path, diagnostic)) Fail(diagnostic);
      session.Remove(part);
      host::Product* instance = root->AddInstance(fmt::format("S{}.1", parts), nullptr, fmt::format("S{}", parts));
      instance->SetReferenceFile(fs::path(path).filename().string());
    }
  }
  if (!host::file::Store(*document, rootPath, diagnostic)) Fail(diagnostic);
  session.Clear();
  return parts;
}

// The nested shape's files: the assembly of `products` products and its part.
void WriteNested(long products) {
  fs::create_directories(Folder());
  host::Session& session = host::CurrentSession();
  std::string diagnostic;
  BuildFanOutAssembly(products, kFanOut, "Nest", NestedFileOf(products), NestedPartOf(products));
  for (const host::Ref<host::Document>& document : session.Documents())
    if (!host::file::Store(*document, document->Storage().Bytes(), diagnostic)) Fail(diagnostic);
  session.Clear();
}

// The wide root's file and the part file of its child `part`.
std::string WideFileOf(long children) { return (Folder() / fmt::format("wide-{}.json", children)).string(); }
std::string WidePartOf(long children, long part) {
  return (Folder() / fmt::format("wide-{}-part{}.json", children, part)).string();
}

// The wide root's files: a root of `children` instances, each of a part file of its own
// whose root one replay moves once.
void WriteWide(long children) {
  fs::create_directories(Folder());
  host::Session& session = host::CurrentSession();
  std::string diagnostic;
  host::Document* document = session.NewProductDocument("Wide", CATUnicodeString(WideFileOf(children)));
  auto* root = dynamic_cast<host::Product*>(document->Roots().at(0).get());
  for (long i = 0; i < children; ++i) {
    const std::string name = fmt::format("Part{}", i);
    const std::string path = WidePartOf(children, i);
    host::Document* part = session.NewProductDocument(name, CATUnicodeString(path));
    auto* partRoot = dynamic_cast<host::Product*>(part->Roots().at(0).get());
    part->AddReplay("Replay.1")
        ->AddProductMove(partRoot)
        ->AddSample(1.0 + static_cast<double>(i) * 1e-3, {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<double>(i), 0, 0});
    if (!host::file::Store(*part, path, diagnostic)) Fail(diagnostic);
    session.Remove(part);
    root->AddInstance(name + ".1", nullptr, name)->SetReferenceFile(fs::path(path).filename().string());
  }
  if (!host::file::Store(*document, WideFileOf(children), diagnostic)) Fail(diagnostic);
  session.Clear();
}

// Runs work in a forked child and gives its exit code: what it allocates never raises this
// process's peak memory, which every child it starts would otherwise count as its own (the
// peak that getrusage gives a child includes that of the process it was started from).
template <class Work>
int InChild(Work&& work) {
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid < 0) Fail("no fork");
  if (pid == 0) ::_exit(work());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) Fail("a child was lost");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The document of `products` products: of the multi-file shape, or of the nested one.
const Document& TheDocument(long products, bool nested) {
  static std::map<std::pair<bool, long>, Document> made;
  auto found = made.find({nested, products});
  if (found == made.end()) {
    if (InChild([&] {
          if (nested)
            WriteNested(products);
          else
            Write(products);
          return 0;
        }) != 0)
      Fail(fmt::format("the document of {} products was not written", products));
    Document document;
    if (nested) {
      document.path = NestedFileOf(products);
      document.files = {document.path, NestedPartOf(products)};
      // The products of the file, and the root of the part file.
      document.partNumbers = products + 1;
    } else {
      document.path = FileOf(products, -1);
      document.files.push_back(document.path);
      for (long part = 0; fs::exists(FileOf(products, part)); ++part) document.files.push_back(FileOf(products, part));
      document.partNumbers = products + static_cast<long>(document.files.size()) - 1;
    }
    for (const std::string& file : document.files) document.bytes += fs::file_size(file);
    found = made.emplace(std::make_pair(nested, products), document).first;
  }
  return found->second;
}

// The wide root of `children` children, its files written on first use.
const Document& TheWide(long children) {
  static std::map<long, Document> made;
  auto found = made.find(children);
  if (found == made.end()) {
    if (InChild([&] {
          WriteWide(children);
          return 0;
        }) != 0)
      Fail(fmt::format("the wide root of {} children was not written", children));
    Document document;
    document.path = WideFileOf(children);
    document.files.push_back(document.path);
    for (long part = 0; part < children; ++part) document.files.push_back(WidePartOf(children, part));
    // The root and its instances, and each part file's root.
    document.partNumbers = 1 + 2 * children;
    for (const std::string& file : document.files) document.bytes += fs::file_size(file);
    found = made.emplace(children, document).first;
  }
  return found->second;
}

// How one process ran: its wall time and peak resident memory, and how it ended.
struct Ran {
  double seconds = 0;
  double peakBytes = 0;
  int status = -1;  // the exit code; -1 when it did not exit
};

Ran Wait(pid_t pid, std::chrono::steady_clock::time_point start) {
  Ran ran;
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) Fail("a child was lost");
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ran.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// Runs program with args, its standard output into the file out (or nowhere).
Ran Run(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) Fail(program + " cannot be run: " + std::strerror(spawned));
  return Wait(pid, start);
}

// The objects with a "partNumber" member: the products of a document file, or the nodes of
// a tree printed as JSON.
long ProductsIn(const boost::json::value& value) {
  long products = 0;
  std::vector<const boost::json::value*> pending{&value};
  while (!pending.empty()) {
    const boost::json::value* at = pending.back();
    pending.pop_back();
    if (const boost::json::object* object = at->if_object()) {
      if (object->contains("partNumber")) ++products;
      for (const auto& member : *object) pending.push_back(&member.value());
    } else if (const boost::json::array* array = at->if_array()) {
      for (const boost::json::value& element : *array) pending.push_back(&element);
    }
  }
  return products;
}

std::optional<std::string> Content(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// The parse of the files in a process of its own: each read and parsed into an arena, the
// values held to the end, their products counted (the exit code says whether they are all
// there).
Ran ParseInChild(const Document& document) {
  std::cout.flush();
  std::cerr.flush();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) Fail("no fork");
  if (pid == 0) {
    boost::json::monotonic_resource arena;
    std::vector<boost::json::value> values;
    for (const std::string& file : document.files) {
      const std::optional<std::string> text = Content(file);
      if (!text) ::_exit(3);
      values.push_back(boost::json::parse(*text, &arena));
    }
    long found = 0;
    for (const boost::json::value& value : values) found += ProductsIn(value);
    ::_exit(found == document.partNumbers ? 0 : 4);
  }
  return Wait(pid, start);
}

void Report(benchmark::State& state, const std::vector<Ran>& runs, long products, const Document* document) {
  double peak = 0;
  for (const Ran& ran : runs) peak = std::max(peak, ran.peakBytes);
  state.counters["peak_MB"] = peak / (1 << 20);
  if (products > 0) state.counters["bytes_per_product"] = peak / static_cast<double>(products);
  if (document && products > 0)
    state.counters["file_bytes_per_product"] = static_cast<double>(document->bytes) / static_cast<double>(products);
}

// vlxdoc COMMAND on the document of state.range(0) products (of the nested shape where
// state.range(1) is 1); the output of the last run checked after the time: check's verdict,
// or the tree's products.
void MeasureCommand(benchmark::State& state, bool tree) {
  const long products = state.range(0);
  const Document& document = TheDocument(products, state.range(1) != 0);
  const std::string out = (Folder() / "out.txt").string();
  std::vector<std::string> args;
  if (tree)
    args = {"tree", "--json", "--max-nodes", std::to_string(products), document.path};
  else
    args = {"check", document.path};
  std::vector<Ran> runs;
  for (auto _ : state) {
    const Ran ran = Run(VLXDOC_PROGRAM, args, out);
    state.SetIterationTime(ran.seconds);
    runs.push_back(ran);
    if (ran.status != 0) break;
  }
  if (runs.empty() || runs.back().status != 0) {
    state.SkipWithError("vlxdoc failed on the document");
    return;
  }
  // 0: what it printed is right; 3: nothing to read; 4: not the document's.
  const int verdict = InChild([&] {
    const std::optional<std::string> printed = Content(out);
    if (!printed) return 3;
    if (!tree) return *printed == document.path + ": valid\n" ? 0 : 4;
    boost::json::monotonic_resource arena;
    boost::system::error_code error;
    const boost::json::value value = boost::json::parse(*printed, error, &arena);
    return !error && ProductsIn(value) == products ? 0 : 4;
  });
  if (verdict != 0) {
    state.SkipWithError(verdict == 3 ? "vlxdoc's output cannot be read"
                                     : (tree ? "the tree printed is not the document's" : "check says otherwise"));
    return;
  }
  Report(state, runs, products, &document);
}

void MeasureCheck(benchmark::State& state) { MeasureCommand(state, false); }
void MeasureTreeJson(benchmark::State& state) { MeasureCommand(state, true); }

void MeasureParse(benchmark::State& state) {
  const long products = state.range(0);
  const Document& document = TheDocument(products, state.range(1) != 0);
  std::vector<Ran> runs;
  for (auto _ : state) {
    const Ran ran = ParseInChild(document);
    state.SetIterationTime(ran.seconds);
    runs.push_back(ran);
    if (ran.status != 0) break;
  }
  if (runs.empty() || runs.back().status != 0) {
    state.SkipWithError("the parse did not find the document's products");
    return;
  }
  Report(state, runs, products, &document);
}

// vlxdoc kinematics of the wide root of state.range(0) children, its tables to standard
// output; the output of the last run checked after the time: a table of one sample for
// every child.
void MeasureKinematics(benchmark::State& state) {
  const long children = state.range(0);
  const Document& document = TheWide(children);
  const std::string out = (Folder() / "kinematics.txt").string();
  std::vector<Ran> runs;
  for (auto _ : state) {
    const Ran ran = Run(VLXDOC_PROGRAM, {"kinematics", document.path}, out);
    state.SetIterationTime(ran.seconds);
    runs.push_back(ran);
    if (ran.status != 0) break;
  }
  if (runs.empty() || runs.back().status != 0) {
    state.SkipWithError("vlxdoc kinematics failed on the wide root");
    return;
  }
  // 0: a table of one sample for each child; 3: nothing to read; 4: other tables.
  const int verdict = InChild([&] {
    const std::optional<std::string> printed = Content(out);
    if (!printed) return 3;
    long tables = 0, lines = 0;
    for (std::size_t at = 0; at < printed->size(); ++at) {
      if ((*printed)[at] != '\n') continue;
      ++lines;
      if (printed->compare(at + 1, 10, "# product ") == 0) ++tables;
    }
    if (printed->rfind("# product ", 0) == 0) ++tables;
    // Each table: its comment, its header, its sample and a blank line.
    return tables == children && lines == 4 * children ? 0 : 4;
  });
  if (verdict != 0) {
    state.SkipWithError(verdict == 3 ? "vlxdoc's output cannot be read" : "the tables printed are not the replays'");
    return;
  }
  Report(state, runs, 2 * children + 1, &document);
}

void MeasureWideParse(benchmark::State& state) {
  const Document& document = TheWide(state.range(0));
  std::vector<Ran> runs;
  for (auto _ : state) {
    const Ran ran = ParseInChild(document);
    state.SetIterationTime(ran.seconds);
    runs.push_back(ran);
    if (ran.status != 0) break;
  }
  if (runs.empty() || runs.back().status != 0) {
    state.SkipWithError("the parse did not find the wide root's products");
    return;
  }
  Report(state, runs, 2 * state.range(0) + 1, &document);
}

// A start: vlxdoc --version, or /bin/true, whose output is checked after the time.
void MeasureStart(benchmark::State& state, bool vlxdoc) {
  const std::string out = (Folder() / "start.txt").string();
  fs::create_directories(Folder());
  std::vector<Ran> runs;
  for (auto _ : state) {
    const Ran ran = vlxdoc ? Run(VLXDOC_PROGRAM, {"--version"}, out) : Run("/bin/true", {}, out);
    state.SetIterationTime(ran.seconds);
    runs.push_back(ran);
    if (ran.status != 0) break;
  }
  const std::optional<std::string> printed = Content(out);
  if (runs.empty() || runs.back().status != 0 || !printed || (vlxdoc && printed->rfind("vlxdoc ", 0) != 0)) {
    state.SkipWithError("the program did not start as it should");
    return;
  }
  Report(state, runs, 0, nullptr);
}

// The table: medians of the real (wall) time of each benchmark and the counters, their
// ratios and the aims. The shared table reads the benchmark thread's CPU time, which is
// nothing here, where the work is a child's.
class Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Figures& figures = figures_[run.run_name.function_name];
      if (run.error_occurred) {
        figures.error = run.error_message;
        failed_ = true;
        continue;
      }
      const auto counter = [&](const char* name) {
        const auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : found->second.value;
      };
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        Sample sample{run.GetAdjustedRealTime() * Seconds(run.time_unit), counter("peak_MB"),
                      counter("bytes_per_product"), counter("file_bytes_per_product")};
        (run.run_type == Run::RT_Iteration ? figures.runs : figures.medians).push_back(sample);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "\nvlxdoc end to end, each a process of its own: median wall time (ms) and peak memory beside the\n"
           "baseline's, their ratios and the aims.\n";
    out << fmt::format("{:<22} {:>9} {:>10} {:>10} {:>7} {:>14}   {:>9} {:>9} {:>7} {:>14}\n", "command", "products",
                       "ms", "base ms", "ratio", "aim", "B/product", "file B/p", "ratio", "aim");
    for (const bool nested : {false, true})
      for (const long products : nested ? gNested : gProducts) {
        const std::string shape = nested ? "nested/" : "";
        const std::string label = nested ? " (nested)" : "";
        const std::optional<Sample> parse = Median(fmt::format("parse/{}{}", shape, products));
        for (const std::string command : {"check", "tree_json"}) {
          const std::string name = fmt::format("{}/{}{}", command, shape, products);
          const double timeAim = command == "check" ? kTimeAim : kTreeTimeAim;
          const std::optional<Sample> run = Median(name);
          if (!run || !parse) {
            out << fmt::format("{:<22} {:>9} (did not run)\n", command + label, products);
            continue;
          }
          const double ratio = run->seconds / parse->seconds;
          const double memory = run->bytesPerProduct / run->fileBytesPerProduct;
          out << fmt::format("{:<22} {:>9} {:>10.1f} {:>10.1f} {:>7.2f} {:>14}   {:>9.0f} {:>9.0f} {:>7.2f} {:>14}\n",
                             command + label, products, run->seconds * 1e3, parse->seconds * 1e3, ratio,
                             Aim(name + " time", ratio, timeAim), run->bytesPerProduct, run->fileBytesPerProduct,
                             memory, Aim(name + " memory", memory, kMemoryAim));
        }
        if (parse)
          out << fmt::format("{:<22} {:>9} {:>10.1f} {:>10} {:>7} {:>14}   {:>9.0f} {:>9.0f} {:>7.2f}\n",
                             "arena parse" + label, products, parse->seconds * 1e3, "", "", "", parse->bytesPerProduct,
                             parse->fileBytesPerProduct, parse->bytesPerProduct / parse->fileBytesPerProduct);
      }
    for (const long children : gWide) {
      const std::optional<Sample> run = Median(fmt::format("kinematics/wide/{}", children));
      const std::optional<Sample> parse = Median(fmt::format("parse/wide/{}", children));
      const std::string label = fmt::format("kinematics ({} ch.)", children);
      if (!run || !parse) {
        out << fmt::format("{:<22} {:>9} (did not run)\n", label, 2 * children + 1);
        continue;
      }
      // The aim is in seconds (at 10^4 children; other sizes print theirs unmarked).
      const std::string aim = children == 10000 ? Aim(label + " time", run->seconds, kKinematicsAim, " s") : "";
      out << fmt::format("{:<22} {:>9} {:>10.1f} {:>10.1f} {:>7.2f} {:>14}   {:.3f} s beside the parse's {:.3f} s\n",
                         label, 2 * children + 1, run->seconds * 1e3, parse->seconds * 1e3,
                         run->seconds / parse->seconds, aim, run->seconds, parse->seconds);
    }
    const std::optional<Sample> start = Median("start/vlxdoc"), truth = Median("start/true");
    if (start && truth) {
      const double ms = start->seconds * 1e3;
      out << fmt::format("{:<22} {:>9} {:>10.2f} {:>10.2f} {:>7.2f} {:>14}   peak {:.1f} MB beside {:.1f} MB\n",
                         "vlxdoc --version", "", ms, truth->seconds * 1e3, start->seconds / truth->seconds,
                         Aim("vlxdoc --version", ms, kStartAim, " ms"), start->peakMb, truth->peakMb);
    }
    if (missed_.empty()) {
      out << "every aim holds\n";
    } else {
      out << fmt::format("{} aim{} missed:\n", missed_.size(), missed_.size() == 1 ? "" : "s");
      for (const std::string& missed : missed_) out << "  " << missed << '\n';
    }
  }

  bool Failed() const noexcept { return failed_; }

 private:
  struct Sample {
    double seconds = 0;
    double peakMb = 0;
    double bytesPerProduct = 0;
    double fileBytesPerProduct = 0;
  };
  struct Figures {
    std::vector<Sample> runs;
    std::vector<Sample> medians;
    std::string error;
  };

  static double Seconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-9;
      case benchmark::kMicrosecond:
        return 1e-6;
      case benchmark::kMillisecond:
        return 1e-3;
      case benchmark::kSecond:
        return 1;
    }
    return 1;
  }

  // The median aggregate when the run has repetitions, else the median of the runs.
  std::optional<Sample> Median(const std::string& name) const {
    const auto found = figures_.find(name);
    if (found == figures_.end() || !found->second.error.empty()) return std::nullopt;
    if (!found->second.medians.empty()) return found->second.medians.front();
    std::vector<Sample> runs = found->second.runs;
    if (runs.empty()) return std::nullopt;
    std::sort(runs.begin(), runs.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
  }

  std::string Aim(const std::string& what, double value, double aim, const char* unit = "") {
    if (value <= aim) return fmt::format("<= {:.2f}{}", aim, unit);
    missed_.push_back(fmt::format("{}: {:.2f}{} over {:.2f}{}", what, value, unit, aim, unit));
    return fmt::format("MISSED <= {:.2f}{}", aim, unit);
  }

  std::map<std::string, Figures> figures_;
  std::vector<std::string> missed_;
  bool failed_ = false;
};

void Register() {
  for (const bool nested : {false, true})
    for (const long products : nested ? gNested : gProducts) {
      // Larger documents take seconds a run: fewer iterations.
      const int iterations = products >= 1000000 ? 1 : (products >= 100000 ? 3 : 10);
      const std::string shape = nested ? "nested/" : "";
      const std::vector<std::pair<const char*, void (*)(benchmark::State&)>> measures = {
          {"check", &MeasureCheck}, {"tree_json", &MeasureTreeJson}, {"parse", &MeasureParse}};
      for (const auto& [command, measure] : measures)
        benchmark::RegisterBenchmark(fmt::format("{}/{}{}", command, shape, products).c_str(), measure)
            ->Args({products, nested ? 1 : 0})
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
  for (const long children : gWide) {
    const int iterations = children >= 10000 ? 3 : 10;
    benchmark::RegisterBenchmark(fmt::format("kinematics/wide/{}", children).c_str(), &MeasureKinematics)
        ->Arg(children)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("parse/wide/{}", children).c_str(), &MeasureWideParse)
        ->Arg(children)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("start/vlxdoc", [](benchmark::State& state) { MeasureStart(state, true); })
      ->UseManualTime()
      ->Iterations(50)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("start/true", [](benchmark::State& state) { MeasureStart(state, false); })
      ->UseManualTime()
      ->Iterations(50)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  // --products=A,B,..., taken out before the benchmark library reads the flags.
  vlx::bench::Flags flags;
  flags.Numbers("products", 2, 10000000, vlx::bench::gProducts, "products");
  flags.Numbers("nested", 2, 1000000, vlx::bench::gNested, "products");
  flags.Numbers("wide", 1, 100000, vlx::bench::gWide, "children");
  if (!flags.Take(argc, argv)) return 1;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments{argv[0], interleave};
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  vlx::bench::Folder();
  vlx::bench::Register();
  vlx::bench::Reporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(vlx::bench::Folder(), error);
  return reporter.Failed() ? 1 : 0;
}
