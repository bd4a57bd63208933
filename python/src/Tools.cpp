// The tools from Python: the connector clean-up, the STEP import, the glTF export and
// the viewer page, each as vlxdoc does it. The export and the page are vlxdoc's own code
// (vlxdoc_commands); the import runs vlxdoc's import program through the import's client
// (VLXImportClient.h), so that neither Open CASCADE nor a crash of its reader ever enters
// the interpreter.
#include <dlfcn.h>
#include <fmt/format.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
  const std::string html = AsPython([&] { return vlxdoc::PageWithGltf(page, exported.glb); });
  Write(out, html);
  return Report(out, std::move(exported), html.size());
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
