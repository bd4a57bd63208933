// The Python module's walk() beside the same walk in C++ through the same exported
// functions, in one run and one process: an embedded interpreter imports the module as
// built, and both walk the tree of one opened assembly: a root with one instance of each
// of 100 sub-assembly files, each of n/100 - 1 components (n products below the root).
// The C++ walk makes the calls that walk() makes per product (its reference, its
// children), depth first, a shared product's children walked once. After timing, both
// counts are checked against the assembly's.
//
//   python_walk_benchmark [--products=N] [benchmark flags]   (N defaults to 100000)
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pybind11/embed.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CVlxString.h"
#include "Flags.h"
#include "MedianRatioReporter.h"
#include "ProductWalk.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::bench {
namespace {

namespace fs = std::filesystem;
namespace py = pybind11;

constexpr long kSubAssemblies = 100;
long gProducts = 100000;

fs::path Folder() { return fs::temp_directory_path() / fmt::format("vlx-python-walk-{}", ::getpid()); }

// The products below the root: gProducts, rounded to whole sub-assemblies.
long Components() { return std::max(1L, gProducts / kSubAssemblies - 1); }
long Products() { return kSubAssemblies * (Components() + 1); }

const fs::path& Assembly() {
  static const fs::path root = [] {
    const fs::path folder = Folder();
    fs::create_directories(folder);
    for (long s = 0; s < kSubAssemblies; ++s) {
      std::string text = fmt::format(
          R"({{"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {{"partNumber": "Sub{}", )"
          R"("children": [)",
          s);
      for (long c = 0; c < Components(); ++c)
        text +=
            fmt::format(R"({}{{"instance": "C.{}", "component": {{"partNumber": "C{}_{}"}}}})", c ? "," : "", c, s, c);
      text += "]}}\n";
      std::ofstream(folder / fmt::format("Sub{}.json", s)) << text;
    }
    std::string text = R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": )"
                       R"("Root", "children": [)";
    for (long s = 0; s < kSubAssemblies; ++s)
      text += fmt::format(R"({}{{"instance": "S.{}", "file": "Sub{}.json"}})", s ? "," : "", s, s);
    text += "]}}\n";
    std::ofstream(folder / "Root.json") << text;
    return folder / "Root.json";
  }();
  return root;
}

// The opened assembly, from Python's session and for the C++ walk (the host gives the same
// document for the same path).
struct Opened {
  py::object session;
  py::object root;
  CATBaseUnknown_var cppRoot;
};
std::optional<Opened> gOpened;

Opened& Open() {
  if (!gOpened) {
    Opened& o = gOpened.emplace();
    py::module_ module = py::module_::import("vlxcommondocument");
    o.session = module.attr("Session")();
    o.root = o.session.attr("open")(Assembly().string()).attr("root");
    CATBaseUnknown_var document;
    if (VLXDocumentOpen(CVlxString(std::string_view(Assembly().string())), document, false).IsNull())
      VLXGetProduct(document, o.cppRoot, true, false, false);
  }
  return *gOpened;
}

// The C++ handles first, then Python's objects and its session (which clears the host's).
void Close() {
  if (!gOpened) return;
  gOpened->cppRoot = CATBaseUnknown_var();
  gOpened->root = py::object();
  gOpened->session.attr("close")();
  gOpened.reset();
}

// The walk that a Python user writes: every (depth, product) of walk(), counted.
py::object& PythonWalk() {
  static py::object walk = [] {
    py::dict scope;
    py::exec(R"(
def walk(root):
    count = 0
    for depth, product in root.walk():
        count += 1
    return count
)",
             scope);
    return py::object(scope["walk"]);
  }();
  return walk;
}

void MeasurePython(benchmark::State& state) {
  Opened& opened = Open();
  long visited = 0;
  for (auto _ : state) {
    visited = PythonWalk()(opened.root).cast<long>();
    benchmark::DoNotOptimize(visited);
  }
  state.SetItemsProcessed(state.iterations() * (Products() + 1));
  if (visited != Products() + 1)
    state.SkipWithError(fmt::format("walk() visited {} products, not {}", visited, Products() + 1).c_str());
}

void MeasureCpp(benchmark::State& state) {
  Opened& opened = Open();
  long visited = 0;
  for (auto _ : state) {
    visited = ProductWalk(opened.cppRoot);
    benchmark::DoNotOptimize(visited);
  }
  state.SetItemsProcessed(state.iterations() * (Products() + 1));
  if (visited != Products() + 1)
    state.SkipWithError(fmt::format("the C++ walk visited {} products, not {}", visited, Products() + 1).c_str());
}

std::vector<Pair> RegisterPairs() {
  // walk()'s aim: at most 2 times the C++ walk.
  constexpr double kAim = 2;
  const std::string python = fmt::format("python_walk/{}", Products()), cpp = fmt::format("cpp_walk/{}", Products());
  benchmark::RegisterBenchmark(python.c_str(), &MeasurePython)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(cpp.c_str(), &MeasureCpp)->Unit(benchmark::kMillisecond);
  return {Pair{"Product.walk", fmt::format("{} products in 100 sub-assemblies", Products()), python, cpp, false, kAim}};
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  vlx::bench::Flags flags;
  flags.Number("products", 200, 1000000, vlx::bench::gProducts);
  if (!flags.Take(argc, argv)) return 1;
  int status = 1;
  {
    const pybind11::scoped_interpreter interpreter;
    pybind11::module_::import("sys").attr("path").attr("insert")(0, VLX_PYTHON_PACKAGE_DIR);
    status = vlx::bench::RunPairs(
        argc, argv, vlx::bench::RegisterPairs,
        "The Python module's walk() beside the same walk in C++ through the same exported functions (one opened\n"
        "assembly): median CPU time per walk (ms) and their ratio.");
    vlx::bench::Close();
  }
  std::error_code error;
  std::filesystem::remove_all(vlx::bench::Folder(), error);
  return status;
}
