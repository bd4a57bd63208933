// The tools from Python: the connector clean-up, the STEP import, the glTF export, the
// viewer page and the clash, each as vlxdoc does it. The export and the page are vlxdoc's own code
// (vlxdoc_commands); the import runs vlxdoc's import program through the import's client
// (VLXImportClient.h), so that neither Open CASCADE nor a crash of its reader ever enters
// the interpreter.
#include <dlfcn.h>
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "Bindings.h"
#include "VLXToolkitClash.h"
#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitGltf.h"
#include "HostControl.h"
#include "HostDocumentFile.h"
#include "HostFiles.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentContainer.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXImport.h"
#include "VLXImportClient.h"
#include "VLXToolkitViewerPage.h"

namespace vlx::python {
namespace {

namespace fs = std::filesystem;

// ---- the connector clean-up ------------------------------------------------------------

// The current editor as it was, put back when the clean-up is done: the library's
// clean-up works on the current editor's document, and the module has no editor of its
// own to offer (the control surface sets it, as vlxdoc does).
class EditorScope {
 public:
  explicit EditorScope(vlx::host::Document* document) : session_(vlx::host::CurrentSession()) {
    if (const vlx::host::Editor* editor = session_.CurrentEditor()) {
      hadEditor_ = true;
      previous_ = vlx::host::Ref<vlx::host::Document>(editor->EditedDocument());
    }
    session_.SetCurrentEditor(document);
  }
  EditorScope(const EditorScope&) = delete;
  EditorScope& operator=(const EditorScope&) = delete;
  ~EditorScope() {
    // The earlier editor gets its document back (its active path is not kept).
    if (hadEditor_)
      session_.SetCurrentEditor(previous_.get());
    else
      session_.CloseEditor();
  }

 private:
  vlx::host::Session& session_;
  bool hadEditor_ = false;
  vlx::host::Ref<vlx::host::Document> previous_;
};

int CleanConnectors(const Document& document, bool dryRun) {
  const CATBaseUnknown_var& handle = document.Get("clean_connectors");
  vlx::host::Document* host = vlxdoc::HostDocument(handle);
  if (!host) throw py::type_error("clean_connectors: the object is no document of the host");
  bool readOnly = false;
  ThrowIfFailed(VLXDocumentIsReadOnly(handle, readOnly), "VLXDocumentIsReadOnly");
  if (readOnly && !dryRun) throw py::value_error("clean_connectors: the document is read-only; nothing was removed");
  // A dry run cleans a copy of the document, read from the text the host would write of
  // it (the control surface: the library copies no document), so that the count is the
  // clean-up's own and the document is left exactly as it was.
  vlx::host::Ref<vlx::host::Document> copy;
  vlx::host::Document* cleaned = host;
  if (dryRun) {
    const std::string source = host->Storage().Bytes();
    std::string diagnostic = vlx::host::file::Unwritable(*host);
    if (diagnostic.empty())
      copy = vlx::host::file::Read(vlx::host::file::Text(*host), source, host->Storage(), diagnostic);
    if (!copy) throw std::runtime_error("clean_connectors: no dry run of this document: " + diagnostic);
    cleaned = copy.get();
  }
  const EditorScope editor(cleaned);
  int removed = 0;
  // A clean-up that fails part-way keeps what it removed before the failure.
  ThrowIfFailed(VLXCleanUnusedConnectors(removed), "VLXCleanUnusedConnectors");
  return removed;
}

// ---- the glTF export and the page ---------------------------------------------------------

// What export_gltf and view wrote.
struct Exported {
  std::string path;
  std::size_t nodes = 0;
  std::size_t meshes = 0;
  std::size_t animations = 0;
  std::size_t size = 0;
  std::vector<std::string> warnings;
};

// The documents the export opens are taken out of the session again, so that the
// caller's session holds what it held before; without an open Session the export has the
// host's session to itself and clears it (and the error kernel) at its end, as vlxdoc
// does after each command.
class ExportScope {
 public:
  explicit ExportScope(std::string_view what) : state_(SessionState::Current()) {
    if (!state_) {
      scope_.emplace();
      return;
    }
    state_->Guard(what);
    ThrowIfFailed(VLXDocumentListOpenedDocument(before_), "VLXDocumentListOpenedDocument");
  }
  ExportScope(const ExportScope&) = delete;
  ExportScope& operator=(const ExportScope&) = delete;
  ~ExportScope() {
    if (!state_) return;
    std::unordered_set<const CATBaseUnknown*> kept;
    for (const CATBaseUnknown_var& document : before_) kept.insert(document.get());
    std::vector<CATBaseUnknown_var> now;
    // Neither result is examined here: a document that could not be listed or removed
    // stays in the session, which clears it when it closes.
    static_cast<void>(VLXDocumentListOpenedDocument(now));
    for (auto it = now.rbegin(); it != now.rend(); ++it)
      if (!kept.count(it->get())) static_cast<void>(VLXDocumentRemove(*it));
  }

 private:
  std::shared_ptr<SessionState> state_;
  std::optional<vlxdoc::SessionScope> scope_;
  std::vector<CATBaseUnknown_var> before_;
};

// vlxdoc's failures as Python's: a failed library call is a VlxError with its record, a
// usage failure (a wrong name) a ValueError, any other a RuntimeError with vlxdoc's reason.
template <class Run>
auto AsPython(Run&& run) {
  try {
    return run();
  } catch (const vlxdoc::CallFailure& failure) {
    ThrowIfFailed(failure.Record(), failure.Call());
    throw;
  } catch (const vlxdoc::UsageFailure& failure) {
    throw py::value_error(failure.what());
  } catch (const vlxdoc::Failure& failure) {
    throw std::runtime_error(failure.what());
  }
}

// A path argument of the tools (str, bytes or os.PathLike), NUL refused.
fs::path FileArgument(const py::object& path, std::string_view what) { return PathArgument(path, what, true); }

// What the export reads: a document file's path, or a Document of the open session (its
// file, as it is in memory there).
fs::path ExportSource(const py::object& source, std::string_view what) {
  if (py::isinstance<Document>(source)) {
    const CATBaseUnknown_var& handle = source.cast<const Document&>().Get(what);
    CVlxString storage;
    ThrowIfFailed(VLXGetDocumentStorageName(handle, storage), "VLXGetDocumentStorageName");
    return vlxdoc::Narrow(storage);
  }
  return FileArgument(source, what);
}

vlxdoc::GltfExport ExportOf(const fs::path& file, const std::optional<std::string>& replay, std::string_view what,
                            vlxdoc::GltfFile form = vlxdoc::GltfFile::Binary) {
  vlxdoc::GltfOptions options;
  options.file = form;
  if (replay) {
    if (replay->empty()) throw py::value_error(fmt::format("{}: replay is an alias, not empty", what));
    options.replay = *replay;
  }
  const ExportScope scope(what);
  return AsPython([&] { return vlxdoc::ExportGltf(file.string(), options, nullptr); });
}

void Write(const fs::path& out, std::string_view bytes) {
  // The host's atomic writer (the library has none): a failure leaves no partial file.
  std::string diagnostic;
  if (!vlx::host::files::WriteAtomically(out.string(), bytes, diagnostic))
    throw std::runtime_error(fmt::format("{} could not be written: {}", out.string(), diagnostic));
}

Exported Report(const fs::path& out, vlxdoc::GltfExport&& exported, std::size_t size) {
  Exported result;
  result.path = out.string();
  result.nodes = exported.nodes;
  result.meshes = exported.meshes;
  result.animations = exported.animations;
  result.size = size;
  result.warnings = std::move(exported.warnings);
  return result;
}

Exported ExportGltf(const py::object& source, const py::object& target, const std::optional<std::string>& replay) {
  const fs::path file = ExportSource(source, "export_gltf");
  const fs::path out = FileArgument(target, "export_gltf");
  // As vlxdoc: a .gltf name gets glTF's JSON with its buffer inside, any other the binary file.
  vlxdoc::GltfExport exported = ExportOf(file, replay, "export_gltf", vlxdoc::GltfFileOf(out.string()));
  Write(out, exported.glb);
  const std::size_t size = exported.glb.size();
  return Report(out, std::move(exported), size);
}

Exported View(const py::object& source, const py::object& target, const std::optional<std::string>& replay) {
  const fs::path file = ExportSource(source, "view");
  const fs::path out = FileArgument(target, "view");
  const std::string_view page = vlxdoc::ViewerPage();
  if (page.empty())
    throw std::runtime_error(
        "view is unavailable: the module was built without the viewer page (Node.js and npm were not found)");
  const std::string extension = out.extension().string();
  if (extension != ".html" && extension != ".htm")
    throw py::value_error(fmt::format("{}: the page's name ends in .html", out.string()));
  vlxdoc::GltfExport exported = ExportOf(file, replay, "view");
  // The clashes with clash's defaults, as vlxdoc view puts them in.
  std::string data;
  {
    const ExportScope scope("view");
    data = AsPython(
        [&] { return vlxdoc::ViewerPageData(file.string(), replay.value_or(""), exported.warnings, nullptr); });
  }
  const std::string html = AsPython([&] { return vlxdoc::PageWithGltf(page, exported.glb, data); });
  Write(out, html);
  return Report(out, std::move(exported), html.size());
}

// ---- the clash -------------------------------------------------------------------------

// What clash found, as NumPy arrays: a row a contact interval and a row a close approach,
// pairs as indices into products.
struct ClashFound {
  std::vector<std::string> products;
  std::vector<std::string> partNumbers;
  std::vector<std::string> files;
  py::object pairs, first, last, depths, contacts;
  py::object clearancePairs, clearanceTimes, distances;
  py::object allowed;
  std::vector<std::string> allowedWhy;
  double firstTime = 0, lastTime = 0;
  std::size_t samples = 0;
  std::optional<double> step;
  std::vector<std::string> warnings;
  bool clashes = false;
};

py::array_t<std::int64_t> PairArray(const std::vector<vlxdoc::ClashPair>& pairs) {
  py::array_t<std::int64_t> array({static_cast<py::ssize_t>(pairs.size()), py::ssize_t{2}});
  auto out = array.mutable_unchecked<2>();
  for (std::size_t i = 0; i < pairs.size(); ++i)
    for (py::ssize_t k = 0; k < 2; ++k)
      out(static_cast<py::ssize_t>(i), k) = static_cast<std::int64_t>(pairs[i][static_cast<std::size_t>(k)]);
  return array;
}

template <class T>
py::array_t<T> VectorArray(const std::vector<T>& values) {
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

std::optional<double> Positive(const std::optional<double>& value, std::string_view name, bool zero) {
  if (value && !(std::isfinite(*value) && (*value > 0 || (zero && *value == 0))))
    throw py::value_error(fmt::format("clash: {} is a {}finite number of {}, not {}", name, zero ? "" : "positive ",
                                      name == "step" ? "seconds" : "millimetres", *value));
  return value;
}

ClashFound Clash(const py::object& source, const std::optional<std::string>& replay,
                 const std::optional<double>& clearance, const std::optional<double>& step) {
  const fs::path file = ExportSource(source, "clash");
  vlxdoc::ClashOptions options;
  if (replay) {
    if (replay->empty()) throw py::value_error("clash: replay is an alias, not empty");
    options.replay = *replay;
  }
  options.clearance = Positive(clearance, "clearance", true);
  options.step = Positive(step, "step", false);
  vlxdoc::ClashResult result;
  {
    const ExportScope scope("clash");
    result = AsPython([&] { return vlxdoc::Clash(file.string(), options, nullptr); });
  }
  ClashFound found;
  for (const vlxdoc::ClashProduct& product : result.products) {
    found.products.push_back(product.path);
    found.partNumbers.push_back(product.partNumber);
    found.files.push_back(product.file);
  }
  std::vector<vlxdoc::ClashPair> pairs;
  std::vector<double> first, last, depths;
  std::vector<std::int64_t> contacts;
  for (const vlxdoc::ClashContact& contact : result.contacts)
    for (const vlxdoc::ClashInterval& interval : contact.intervals) {
      pairs.push_back(contact.pair);
      first.push_back(interval.first);
      last.push_back(interval.last);
      depths.push_back(interval.depth.value_or(std::nan("")));
      contacts.push_back(static_cast<std::int64_t>(interval.contacts));
    }
  found.pairs = PairArray(pairs);
  found.first = VectorArray(first);
  found.last = VectorArray(last);
  found.depths = VectorArray(depths);
  found.contacts = VectorArray(contacts);
  std::vector<vlxdoc::ClashPair> close;
  std::vector<double> times, distances;
  for (const vlxdoc::ClashClearance& approach : result.clearances) {
    close.push_back(approach.pair);
    times.push_back(approach.time);
    distances.push_back(approach.distance);
  }
  found.clearancePairs = PairArray(close);
  found.clearanceTimes = VectorArray(times);
  found.distances = VectorArray(distances);
  std::vector<vlxdoc::ClashPair> allowed;
  for (const vlxdoc::ClashAllowed& a : result.allowed) {
    allowed.push_back(a.pair);
    found.allowedWhy.emplace_back(a.why == vlxdoc::ClashAllowance::Document ? "document"
                                  : a.why == vlxdoc::ClashAllowance::File   ? "file"
                                                                            : "parent");
  }
  found.allowed = PairArray(allowed);
  found.firstTime = result.times.first;
  found.lastTime = result.times.last;
  found.samples = result.times.samples;
  found.step = result.times.step;
  found.warnings = std::move(result.warnings);
  found.clashes = result.Clashes();
  return found;
}

// ---- the STEP import -------------------------------------------------------------------

// What import_step wrote.
struct Imported {
  std::vector<std::string> roots;  // the root assemblies' documents
  std::vector<std::string> files;  // every file written under outdir, sorted
  std::size_t assemblies = 0;
  std::size_t parts = 0;
  std::size_t instances = 0;
  std::size_t components = 0;
  std::size_t skippedShapes = 0;
  std::size_t representations = 0;
  std::size_t triangles = 0;
  std::vector<std::string> warnings;
};

// The folder of this module's own file.
fs::path ModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 || !info.dli_fname)
    throw std::runtime_error("import_step is unavailable: the module's own file is not known");
  std::error_code error;
  const fs::path file = fs::canonical(info.dli_fname, error);
  return (error ? fs::path(info.dli_fname) : file).parent_path();
}

// vlxdoc's import program, found from the module's own file (never on PATH): beside it
// (the wheel's package folder), where the build puts it, or where it is installed.
fs::path ImportProgram() {
  const fs::path folder = ModuleFolder();
  std::error_code error;
  const std::string beside = fs::path(VLX_PYTHON_IMPORT_PROGRAM_INSTALLED).filename().string();
  for (const char* relative : {beside.c_str(), VLX_PYTHON_IMPORT_PROGRAM_INSTALLED, VLX_PYTHON_IMPORT_PROGRAM_BUILD}) {
    const fs::path program = (folder / relative).lexically_normal();
    if (fs::is_regular_file(program, error)) return program;
  }
  throw std::runtime_error(fmt::format("import_step is unavailable: its program {} was not found beside the module",
                                       fs::path(VLX_PYTHON_IMPORT_PROGRAM_INSTALLED).filename().string()));
}

Imported ImportStep(const py::object& stepPath, const py::object& outPath, bool components, bool allowPartial,
                    double linearDeflection, double angularDeflection) {
  const fs::path step = FileArgument(stepPath, "import_step");
  const fs::path outDir = FileArgument(outPath, "import_step");
  vlx::import::Options options;
  options.components = components;
  options.allowPartial = allowPartial;
  // The import's own check, told which argument it is about.
  for (const auto& [name, value, field] :
       {std::tuple{"linear_deflection", linearDeflection, &vlx::import::Options::linearDeflection},
        std::tuple{"angular_deflection", angularDeflection, &vlx::import::Options::angularDeflection}}) {
    vlx::import::Options one;
    one.*field = value;
    std::string reason;
    if (!vlx::import::CheckOptions(one, reason))
      throw py::value_error(fmt::format("import_step: {}: {}, not {}", name, reason, value));
    options.*field = value;
  }
  if (step.empty() || outDir.empty()) throw py::value_error("import_step: path and outdir name files");
  const fs::path program = ImportProgram();
  // Now and then the interpreter is asked whether an interrupt (Ctrl-C) came: the import
  // is then cancelled and the interrupt raised.
  bool interrupted = false;
  options.cancelled = [&interrupted] {
    py::gil_scoped_acquire acquired;
    if (!interrupted && PyErr_CheckSignals() != 0) interrupted = true;
    return interrupted;
  };
  vlx::import::Result result;
  {
    py::gil_scoped_release released;
    result = vlx::import::ImportStepWith(program, step, outDir, options);
  }
  if (interrupted) throw py::error_already_set();
  if (!result.ok) throw std::runtime_error(result.reason);
  Imported imported;
  for (std::size_t i = 0; i < result.roots && i < result.files.size(); ++i)
    imported.roots.push_back(result.files[i].string());
  const vlx::import::Counts& counts = result.counts;
  imported.assemblies = counts.assemblies;
  imported.parts = counts.parts;
  imported.instances = counts.instances;
  imported.components = counts.components;
  imported.skippedShapes = counts.skippedShapes;
  imported.representations = counts.representations;
  imported.triangles = counts.triangles;
  imported.warnings = std::move(result.warnings);
  // The folder is new and written whole: every file in it is the import's (documents and
  // their .glb shapes).
  std::error_code error;
  const fs::path folder = result.files.empty() ? outDir : result.files.front().parent_path();
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) imported.files.push_back(it->path().string());
  std::sort(imported.files.begin(), imported.files.end());
  return imported;
}

}  // namespace

void BindTools(py::module_& m) {
  m.def("clean_connectors", &CleanConnectors, py::arg("document"), py::arg("dry_run") = false,
        R"(Remove the connectors of the document's root container that at most one object points to.

The library's clean-up (VLXCleanUnusedConnectors), as `vlxdoc clean-connectors` does it:
each unused connector is detached from its father and deleted, in memory; save() writes
the document. Returns the number removed. With dry_run=True, returns the number that
would be removed and leaves the document exactly as it was (the clean-up runs on a copy).

A read-only document is refused (ValueError) unless dry_run. A failed library call raises
VlxError; the connectors removed before a failure stay removed.)");

  py::class_<Exported>(m, "Exported", "What export_gltf or view wrote.")
      .def_readonly("path", &Exported::path, "the file written")
      .def_readonly("nodes", &Exported::nodes, "the glTF's nodes: one per product of the tree, the root's included")
      .def_readonly("meshes", &Exported::meshes, "its meshes: one per part's shape representation, and the marker")
      .def_readonly("animations", &Exported::animations, "its animations: one per replay exported")
      .def_readonly("size", &Exported::size, "the bytes written")
      .def_readonly("warnings", &Exported::warnings, "what was exported otherwise than asked (a shape not read, ...)")
      .def("__repr__", [](const Exported& e) {
        return fmt::format("Exported(path={}, nodes={}, meshes={}, animations={}, size={}, warnings={})",
                           py::repr(py::cast(e.path)).cast<std::string>(), e.nodes, e.meshes, e.animations, e.size,
                           e.warnings.size());
      });

  m.def("export_gltf", &ExportGltf, py::arg("path"), py::arg("out"), py::arg("replay") = py::none(),
        R"(Write the assembly of the document file at path as one glTF file (out: binary, .glb; a name
ending in .gltf gets glTF's JSON with its buffer inside).

path is a file's path or a Document of the open Session (its file, as it is in memory).
A path holding NUL raises ValueError.

As `vlxdoc export-gltf`: a node per product, a mesh per part's shape representation, and
each replay (or only the one whose alias is replay) as an animation; written atomically.
Within an open Session it runs on the session's thread, a file already open there is
exported as it is in memory, and the documents it opened are taken out of the session
again. Raises RuntimeError with vlxdoc's reason when the assembly cannot be exported
(an unknown replay, a file refused) or the file cannot be written.)");

  m.def("view", &View, py::arg("path"), py::arg("out"), py::arg("replay") = py::none(),
        R"(Write the page of the document file at path (out, .html), as `vlxdoc view` does.

path is a file's path or a Document of the open Session, as for export_gltf.

One HTML page that works opened from disk: the assembly in 3D (the glTF of export_gltf,
inline), its tree, and a timeline that plays its replays (or only the one whose alias is
replay); written atomically. A name that does not end in .html raises ValueError; the
rest is as export_gltf.)");

  py::class_<ClashFound>(m, "Clash", "What clash found: a row a contact interval, a row a close approach.")
      .def_readonly("products", &ClashFound::products, "the products with a shape, by their paths (the root's: \"\")")
      .def_readonly("part_numbers", &ClashFound::partNumbers, "their part numbers")
      .def_readonly("files", &ClashFound::files, "the files of their references")
      .def_readonly("pairs", &ClashFound::pairs, "int64 (n, 2): the pair of each contact interval, i < j into products")
      .def_readonly("first", &ClashFound::first, "float64 (n,): its first time in contact, s")
      .def_readonly("last", &ClashFound::last, "float64 (n,): its last time in contact, s")
      .def_readonly("depths", &ClashFound::depths, "float64 (n,): its deepest penetration, mm (NaN where none is known)")
      .def_readonly("contacts", &ClashFound::contacts, "int64 (n,): the most contacts at one time in it")
      .def_readonly("clearance_pairs", &ClashFound::clearancePairs, "int64 (m, 2): each pair closer than the clearance")
      .def_readonly("clearance_times", &ClashFound::clearanceTimes, "float64 (m,): the time of its closest approach, s")
      .def_readonly("distances", &ClashFound::distances, "float64 (m,): its distance then, mm")
      .def_readonly("allowed", &ClashFound::allowed, "int64 (k, 2): the pairs allowed to touch")
      .def_readonly("allowed_why", &ClashFound::allowedWhy, "why each is: \"document\", \"file\" or \"parent\"")
      .def_readonly("first_time", &ClashFound::firstTime, "the first time checked, s")
      .def_readonly("last_time", &ClashFound::lastTime, "the last time checked, s")
      .def_readonly("samples", &ClashFound::samples, "the times checked")
      .def_readonly("step", &ClashFound::step, "the step asked for, s, or None")
      .def_readonly("warnings", &ClashFound::warnings, "what was checked otherwise than asked (a shape not read, ...)")
      .def_readonly("clashes", &ClashFound::clashes, "True when a pair not allowed touches")
      .def("__repr__", [](const ClashFound& c) {
        return fmt::format("Clash(products={}, contacts={}, clearances={}, samples={})", c.products.size(),
                           py::len(c.first), py::len(c.distances), c.samples);
      });

  m.def("clash", &Clash, py::arg("document"), py::arg("replay") = py::none(), py::arg("clearance") = py::none(),
        py::arg("step") = py::none(),
        R"(Find which products touch along the replays of the document file at document, and with
clearance (mm) which come closer than it, as `vlxdoc clash` does.

document is a file's path or a Document of the open Session, as for export_gltf. Every
product with a shape is placed at each sample time of the replays (only the one whose
alias is replay when given), and with step (s) also between them; pairs allowed to touch
(the assembly's "allowedContacts", a parent and its child) are left out. Returns a Clash
of NumPy arrays. Raises ValueError for a clearance or step that is not a finite number
(a step not positive, a clearance negative), RuntimeError with vlxdoc's reason when the
assembly cannot be checked (an unknown replay, a limit passed).)");

  py::class_<Imported>(m, "Imported", "What import_step wrote.")
      .def_readonly("roots", &Imported::roots, "the root assemblies' documents")
      .def_readonly("files", &Imported::files, "every file written under outdir (documents and .glb shapes), sorted")
      .def_readonly("assemblies", &Imported::assemblies, "distinct assemblies reached from the roots")
      .def_readonly("parts", &Imported::parts, "distinct parts reached")
      .def_readonly("instances", &Imported::instances, "instances written")
      .def_readonly("components", &Imported::components, "components written")
      .def_readonly("skipped_shapes", &Imported::skippedShapes, "free shapes that are no assembly, left out")
      .def_readonly("representations", &Imported::representations, "the parts' shape representations (.glb)")
      .def_readonly("triangles", &Imported::triangles, "the triangles of all of them")
      .def_readonly("warnings", &Imported::warnings, "what of the file did not load, though the import went on")
      .def("__repr__", [](const Imported& i) {
        return fmt::format(
            "Imported(roots={}, files={}, assemblies={}, parts={}, instances={}, components={}, representations={}, "
            "triangles={}, warnings={})",
            i.roots.size(), i.files.size(), i.assemblies, i.parts, i.instances, i.components, i.representations,
            i.triangles, i.warnings.size());
      });

  m.def("import_step", &ImportStep, py::arg("path"), py::arg("outdir"), py::arg("components") = false, py::kw_only(),
        py::arg("allow_partial") = false, py::arg("linear_deflection") = 0.5, py::arg("angular_deflection") = 0.5,
        R"(Turn the STEP assembly at path into host document files in the new folder outdir.

As `vlxdoc import-step`, by running its import program in a child process (a file that
crashes the reader cannot take the interpreter down; the GIL is released meanwhile and
Ctrl-C cancels it: KeyboardInterrupt, with no process and no folder left): one document
per assembly and per part, each part's shape as a .glb beside it. components keeps sub-assemblies inside their father's file; allow_partial
imports what loaded of a damaged assembly (each loss a warning); the deflections (mm,
rad) set how finely shapes are tessellated. The folder is written whole or not at all.
Raises RuntimeError with the import's reason (a file refused, or the import unavailable
in this build and why), ValueError for a deflection that is not positive and finite.)");
}

}  // namespace vlx::python
