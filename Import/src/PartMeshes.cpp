// The parts' meshes of an XCAF document and their colours, the parts tessellated in
// parallel.
#include "PartMeshes.h"

#include <sched.h>

#include <Quantity_ColorRGBA.hxx>
#include <TDF_LabelMap.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>

#include <TopExp_Explorer.hxx>
#include <TopoDS_TShape.hxx>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "MessageText.h"
#include "Tessellate.h"

namespace vlx::import {
namespace {


// The label's colour in XCAF (of its surfaces, else its own); false when it has none.
bool ColourOf(const Handle(XCAFDoc_ColorTool)& colours, const TDF_Label& label, Colour& colour) {
  Quantity_ColorRGBA found;
  if (!colours->GetColor(label, XCAFDoc_ColorSurf, found) && !colours->GetColor(label, XCAFDoc_ColorGen, found))
    return false;
  // Open CASCADE keeps colours in linear RGB, as glTF's base colour is.
  const Quantity_Color& rgb = found.GetRGB();
  colour = {static_cast<float>(std::clamp(rgb.Red(), 0.0, 1.0)), static_cast<float>(std::clamp(rgb.Green(), 0.0, 1.0)),
            static_cast<float>(std::clamp(rgb.Blue(), 0.0, 1.0)), std::clamp(found.Alpha(), 0.0f, 1.0f)};
  return true;
}

// The colours of the shapes inside the label's shape, into colouring: of its sub-shapes'
// labels (faces, solids) and, of a label that XCAF made an assembly (a part of several
// solids), of its components and the labels they refer to and theirs in turn, each
// component's own after its label's. Shapes are found by their TShape wherever they are,
// so a label referred to again adds nothing more (seen); depth bounds the nesting.
void ColoursInside(const Handle(XCAFDoc_ColorTool)& colours, const Handle(XCAFDoc_ShapeTool)& shapes,
                   const TDF_Label& label, std::size_t depth, TDF_LabelMap& seen, Colouring& colouring) {
  if (!seen.Add(label)) return;
  Colour colour{};
  TDF_LabelSequence subShapes;
  shapes->GetSubShapes(label, subShapes);
  for (const TDF_Label& sub : subShapes)
    if (ColourOf(colours, sub, colour)) colouring.inside.emplace_back(XCAFDoc_ShapeTool::GetShape(sub), colour);
  if (!shapes->IsAssembly(label) || depth >= kMaxNesting) return;
  TDF_LabelSequence components;
  shapes->GetComponents(label, components, false);
  for (const TDF_Label& component : components) {
    TDF_Label referred;
    if (!shapes->GetReferredShape(component, referred)) continue;
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(referred);
    if (!seen.Contains(referred) && ColourOf(colours, referred, colour)) colouring.inside.emplace_back(shape, colour);
    if (ColourOf(colours, component, colour)) colouring.inside.emplace_back(shape, colour);
    ColoursInside(colours, shapes, referred, depth + 1, seen, colouring);
  }
}

// A part to tessellate: its shape and colours, and what came of it.
struct Job {
  std::size_t reference = 0;
  TopoDS_Shape shape;
  Colouring colouring;
  vlx::shapes::Mesh mesh;
  std::string reason;
  std::vector<std::string> warnings;
  std::exception_ptr failure;  // what it threw, thrown again in the calling thread
};

// The parts as sets that can be tessellated at once: the mesher writes into the faces and
// edges of a shape, so parts that share any of them are in one set, in part order.
std::vector<std::vector<std::size_t>> Independent(const std::vector<Job>& jobs) {
  std::vector<std::size_t> root(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) root[i] = i;
  const auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  std::unordered_map<const TopoDS_TShape*, std::size_t> owner;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    for (const TopAbs_ShapeEnum kind : {TopAbs_FACE, TopAbs_EDGE})
      for (TopExp_Explorer it(jobs[i].shape, kind); it.More(); it.Next()) {
        const auto [at, fresh] = owner.emplace(it.Current().TShape().get(), i);
        if (!fresh) {
          const std::size_t a = find(at->second), b = find(i);
          if (a != b) root[std::max(a, b)] = std::min(a, b);
        }
      }
  std::vector<std::vector<std::size_t>> sets;
  std::unordered_map<std::size_t, std::size_t> setOf;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto [at, fresh] = setOf.emplace(find(i), sets.size());
    if (fresh) sets.emplace_back();
    sets[at->second].push_back(i);
  }
  return sets;
}

// The most threads that tessellate parts at once.
constexpr unsigned kMaxThreads = 8;

// The processors this process may run on (fewer than the machine's under an affinity
// mask, where more threads than them only take turns).
unsigned Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs every job, the sets on up to kMaxThreads threads, no more than the processors (in
// this one alone when there is one set, the mesher then meshing the faces in parallel); progress is told here, after
// each job, in this thread.
void Run(std::vector<Job>& jobs, const Tessellation& tessellation, const std::function<void(std::size_t)>& done) {
  const std::vector<std::vector<std::size_t>> sets = Independent(jobs);
  const auto runOne = [&](Job& job, const Tessellation& how) {
    try {
      job.mesh = Tessellate(job.shape, how, job.colouring, job.reason, job.warnings);
    } catch (...) {
      job.failure = std::current_exception();
    }
  };
  const unsigned threads = std::min(static_cast<unsigned>(std::min<std::size_t>(sets.size(), kMaxThreads)), Processors());
  std::size_t finished = 0;
  if (threads <= 1) {
    Tessellation how = tessellation;
    how.parallel = sets.size() == 1;
    for (Job& job : jobs) {
      runOne(job, how);
      done(++finished);
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;       // the next set to take
  std::size_t completed = 0;  // jobs done
  const auto work = [&] {
    for (;;) {
      std::size_t set = 0;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == sets.size()) return;
        set = next++;
      }
      for (const std::size_t i : sets[set]) {
        runOne(jobs[i], tessellation);
        const std::lock_guard<std::mutex> lock(mutex);
        ++completed;
        changed.notify_one();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // A thread that cannot start (under the child's memory limit): those started, and
    // this one, do the rest.
  }
  if (pool.empty()) {
    work();
  } else {
    std::unique_lock<std::mutex> lock(mutex);
    while (finished < jobs.size()) {
      changed.wait(lock, [&] { return completed > finished; });
      const std::size_t now = completed;
      lock.unlock();
      while (finished < now) done(++finished);
      lock.lock();
    }
  }
  for (std::thread& thread : pool) thread.join();
  while (finished < jobs.size()) done(++finished);
}

}  // namespace

void TessellateParts(const Handle(TDocStd_Document)& document, const Handle(XCAFDoc_ShapeTool)& shapes,
                     const std::vector<TDF_Label>& labels, const Options& options, Assembly& assembly) {
  const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  // The reader gives lengths in the document's unit: millimetres unless it says otherwise.
  Standard_Real metres = 1e-3;
  if (!XCAFDoc_DocumentTool::GetLengthUnit(document, metres) || !(metres > 0)) metres = 1e-3;
  Tessellation tessellation;
  tessellation.metresPerUnit = metres;
  tessellation.linearDeflection = options.linearDeflection * 1e-3 / metres;
  tessellation.angularDeflection = options.angularDeflection;
  tessellation.maxVertices = kMaxPartVertices;
  tessellation.maxTriangles = kMaxPartTriangles;

  // What XCAF holds is read here, in this thread; the parts are tessellated at once.
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < assembly.references.size(); ++i) {
    if (assembly.references[i].assembly) continue;
    Job& job = jobs.emplace_back();
    job.reference = i;
    // A part that has no shape in the file has no label: its shape stays null, and it
    // gets no mesh.
    if (labels[i].IsNull()) continue;
    job.shape = XCAFDoc_ShapeTool::GetShape(labels[i]);
    ColourOf(colours, labels[i], job.colouring.own);
    TDF_LabelMap seen;
    ColoursInside(colours, shapes, labels[i], 0, seen, job.colouring);
  }
  Run(jobs, tessellation, [&](std::size_t done) {
    if (options.progress)
      options.progress({Progress::Stage::Tessellating, static_cast<double>(done) / static_cast<double>(jobs.size())});
  });

  // The meshes in part order, within the bounds of all parts together.
  assembly.meshes.assign(assembly.references.size(), {});
  std::size_t vertices = 0;
  std::size_t triangles = 0;
  std::size_t warned = 0;
  const auto warn = [&](const std::string& line) {
    if (warned++ < kMaxWarnings) assembly.warnings.push_back(line);
  };
  for (Job& job : jobs) {
    if (job.failure) std::rethrow_exception(job.failure);
    if (job.shape.IsNull()) job.reason = "it has no shape in the file";
    const std::string part = "the part " + Quoted(assembly.references[job.reference].partNumber);
    if (job.mesh.Triangles() != 0 && job.mesh.Vertices() > kMaxVertices - vertices) {
      job.reason = "its mesh would have more than " + std::to_string(kMaxVertices - vertices) + " vertices";
      job.mesh = {};
    } else if (job.mesh.Triangles() > kMaxTriangles - triangles) {
      job.reason = "its mesh would have more than " + std::to_string(kMaxTriangles - triangles) + " triangles";
      job.mesh = {};
    }
    if (job.mesh.Triangles() == 0) {
      warn(part + " has no shape representation: " + Printable(job.reason.c_str()));
      continue;
    }
    for (const std::string& warning : job.warnings) warn(part + ": " + warning);
    vertices += job.mesh.Vertices();
    triangles += job.mesh.Triangles();
    assembly.meshes[job.reference] = std::move(job.mesh);
  }
  if (warned > kMaxWarnings)
    assembly.warnings.push_back("and " + std::to_string(warned - kMaxWarnings) + " more warnings of parts' meshes");
}

}  // namespace vlx::import
