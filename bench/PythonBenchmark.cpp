// The Python module at scale, from an interpreter embedded in this program, each call
// beside the same work done in C++ in the same run:
// - extract_kinematics of the kinematics benchmark's cell (one replay moving 100 arms,
//   10^4 samples each: 10^6 samples) into arrays, beside the C++ extraction into the same
//   model (vlxdoc's, through the same exported functions), aim: at most 1.25 times its
//   time (at least 0.8 times its rate);
// - Product.walk() over an assembly of 10^5 products, beside a C++ walk that makes the
//   same exported calls in the same order (each product's reference, then its children),
//   aim: at most 2 times its time.
// Both sides work in one Python Session; the assemblies are built in it through the
// host's control surface, and Python reaches them through Session.documents.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VLXToolkitExtraction.h"
#include "FanOutAssembly.h"
#include "HostControl.h"
#include "MedianRatioReporter.h"
#include "ProductWalk.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXKinematicsModel.h"

namespace vlx::bench {
namespace {

namespace host = vlx::host;
namespace kin = vlx::kin;
namespace py = pybind11;

// What the Python side runs, as a program would write it.
constexpr const char* kPythonCode = R"(
import vlxcommondocument

def extract(document):
    return vlxcommondocument.extract_kinematics(document)

def walk(root):
    products = 0
    for depth, product in root.walk():
        products += 1
    return products

def samples(tables):
    return sum(array.shape[0] for array in tables.values())
)";

// The globals of kPythonCode, run once the interpreter is up (main); none after it.
py::dict* gCode = nullptr;
py::object Code(const char* name) { return (*gCode)[name]; }

// A Python Session, open while the fixture lives; its documents are made by the fixture.
class PythonSession {
 public:
  PythonSession() : session_(py::module_::import("vlxcommondocument").attr("Session")()) {}
  PythonSession(const PythonSession&) = delete;
  PythonSession& operator=(const PythonSession&) = delete;
  ~PythonSession() { session_.attr("close")(); }
  // The session's document whose storage name is path.
  py::object Document(const std::string& path) const {
    for (py::handle document : session_.attr("documents"))
      if (document.attr("storage_name").cast<std::string>() == path)
        return py::reinterpret_borrow<py::object>(document);
    throw std::runtime_error("the session has no document " + path);
  }

 private:
  py::object session_;
};

// ---- extract_kinematics ----------------------------------------------------------------

constexpr int kChannels = 100;
constexpr int kSamples = 10000;
constexpr const char* kCellPath = "/data/Cell.CATProduct";

double SampleX(int k) { return 0.5 * k; }

// The kinematics benchmark's cell: one replay moving 100 arms, 10^4 samples each.
struct Cell {
  Cell() {
    host::Document* made = host::CurrentSession().NewProductDocument("Cell", kCellPath);
    auto* root = dynamic_cast<host::Product*>(made->Roots().at(0).get());
    host::Replay* replay = made->AddReplay("Replay.1");
    for (int c = 0; c < kChannels; ++c) {
      host::ReplayChannel* channel =
          replay->AddProductMove(root->AddInstance(fmt::format("Arm.{}", c + 1), made->NewProduct("Arm")));
      channel->Reserve(kSamples);
      for (int k = 0; k < kSamples; ++k)
        channel->AddSample(k * 1e-3, {1, 0, 0, 0, 1, 0, 0, 0, 1, SampleX(k), 0.25 * c, -0.0});
    }
    document = session.Document(kCellPath);
    handle = made->Self();
  }
  PythonSession session;
  py::object document;
  CATBaseUnknown_var handle;
};

// The last sample of the last arm, as built.
bool LastSampleIsRight(const double* row) {
  return row[0] == (kSamples - 1) * 1e-3 && row[10] == SampleX(kSamples - 1) && row[11] == 0.25 * (kChannels - 1);
}

void CppExtraction(benchmark::State& state) {
  Cell cell;
  std::optional<vlxdoc::Extraction> last;
  for (auto _ : state) last = vlxdoc::ExtractDocument(cell.handle, kCellPath, nullptr);
  std::size_t samples = 0;
  for (const vlxdoc::Table& table : last->tables) samples += table.track->Size();
  const kin::Track& arm = *last->tables.back().track;
  if (samples != static_cast<std::size_t>(kChannels) * kSamples || arm.Size() != kSamples ||
      !LastSampleIsRight(arm.Data().data() + (kSamples - 1) * kin::kSampleStride))
    state.SkipWithError("the C++ extraction did not give the cell's samples");
  state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
  cell.handle = NULL_var;
}

void PythonExtraction(benchmark::State& state) {
  Cell cell;
  const py::object extract = Code("extract");
  py::object last;
  for (auto _ : state) last = extract(cell.document);
  const auto samples = Code("samples")(last).cast<long>();
  const auto arm = py::array_t<double>::ensure(py::list(last.attr("values")())[kChannels - 1]);
  if (samples != static_cast<long>(kChannels) * kSamples || !arm || arm.shape(0) != kSamples ||
      !LastSampleIsRight(arm.data(kSamples - 1, 0)))
    state.SkipWithError("extract_kinematics did not give the cell's samples");
  state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
  cell.handle = NULL_var;
}

// ---- Product.walk() --------------------------------------------------------------------

constexpr long kProducts = 100000;
constexpr int kFanOut = 10;
constexpr const char* kAssemblyPath = "/data/Assembly.CATProduct";

// The walk benchmark's assembly of kProducts products (bench/FanOutAssembly.h).
host::Document* BuildAssembly() { return BuildFanOutAssembly(kProducts, kFanOut, "Assembly", kAssemblyPath); }

struct Assembly {
  Assembly() {
    root = BuildAssembly()->Roots().at(0);
    document = session.Document(kAssemblyPath);
  }
  PythonSession session;
  py::object document;
  CATBaseUnknown_var root;
};

void CppWalk(benchmark::State& state) {
  Assembly assembly;
  long reached = 0;
  for (auto _ : state) reached = ProductWalk(assembly.root);
  if (reached != kProducts) state.SkipWithError(fmt::format("the C++ walk reached {} products", reached).c_str());
  state.counters["products"] = static_cast<double>(reached);
  assembly.root = NULL_var;
}

void PythonWalk(benchmark::State& state) {
  Assembly assembly;
  const py::object walk = Code("walk");
  const py::object root = assembly.document.attr("root");
  long reached = 0;
  for (auto _ : state) reached = walk(root).cast<long>();
  if (reached != kProducts) state.SkipWithError(fmt::format("walk() reached {} products", reached).c_str());
  state.counters["products"] = static_cast<double>(reached);
  assembly.root = NULL_var;
}

std::vector<Pair> RegisterPairs() {
  constexpr double kExtractionAim = 1.25;  // at least 0.8 times the C++ rate
  constexpr double kWalkAim = 2;
  std::vector<Pair> pairs;
  pairs.push_back({"extract_kinematics", "10^6 samples", "PythonExtraction", "CppExtraction", false, kExtractionAim});
  pairs.push_back({"Product.walk", "10^5 products", "PythonWalk", "CppWalk", false, kWalkAim});
  benchmark::RegisterBenchmark("CppExtraction", &CppExtraction)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PythonExtraction", &PythonExtraction)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CppWalk", &CppWalk)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PythonWalk", &PythonWalk)->Unit(benchmark::kMillisecond);
  return pairs;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  namespace py = pybind11;
  const py::scoped_interpreter interpreter;
  py::module_::import("sys").attr("path").attr("insert")(0, VLX_PYTHON_PACKAGE_DIR);
  py::dict code;
  py::exec(vlx::bench::kPythonCode, code);
  vlx::bench::gCode = &code;
  const int exitCode = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "The Python module: median CPU time of extract_kinematics (10^6 samples into arrays) beside the C++\n"
      "extraction into the same model, and of Product.walk() over 10^5 products beside the same calls in C++.");
  vlx::bench::gCode = nullptr;
  return exitCode;
}
