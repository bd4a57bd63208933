// The tools from Python: the connector clean-up, the STEP import, the glTF export and
// the viewer page, each as vlxdoc does it. The export and the page are vlxdoc's own code
// (vlxdoc_commands); the import runs vlxdoc's import program as a child process, so that
// neither Open CASCADE nor a crash of its reader ever enters the interpreter.
#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Bindings.h"
#include "Environment.h"
#include "Failure.h"
#include "Gltf.h"
#include "HostControl.h"
#include "HostDocumentFile.h"
#include "HostFiles.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentContainer.h"
#include "ViewerPage.h"

extern char** environ;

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

vlxdoc::GltfExport ExportOf(const fs::path& file, const std::optional<std::string>& replay, std::string_view what) {
  vlxdoc::GltfOptions options;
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

Exported ExportGltf(const fs::path& file, const fs::path& out, const std::optional<std::string>& replay) {
  vlxdoc::GltfExport exported = ExportOf(file, replay, "export_gltf");
  Write(out, exported.glb);
  const std::size_t size = exported.glb.size();
  return Report(out, std::move(exported), size);
}

Exported View(const fs::path& file, const fs::path& out, const std::optional<std::string>& replay) {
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

// vlxdoc's import program, found from the module's own file (never on PATH): where the
// build puts it, or where it is installed.
fs::path ImportProgram() {
  const fs::path folder = ModuleFolder();
  std::error_code error;
  for (const char* relative : {VLX_PYTHON_IMPORT_PROGRAM_INSTALLED, VLX_PYTHON_IMPORT_PROGRAM_BUILD}) {
    const fs::path program = (folder / relative).lexically_normal();
    if (fs::is_regular_file(program, error)) return program;
  }
  throw std::runtime_error(fmt::format("import_step is unavailable: its program {} was not found beside the module",
                                       fs::path(VLX_PYTHON_IMPORT_PROGRAM_INSTALLED).filename().string()));
}

// Both ends of a pipe, closed when it goes.
struct Pipe {
  std::array<int, 2> ends{-1, -1};
  Pipe() {
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("import_step: no pipe: ") + std::strerror(errno));
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    for (int& end : ends) Close(end);
  }
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Run {
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
};

// The most of each stream that is kept: the import's report is far smaller.
constexpr std::size_t kMaxOutput = std::size_t{16} << 20;

// Runs program with args, its standard input /dev/null, and collects what it prints,
// with the GIL released; an interrupt (Ctrl-C) in the meantime ends the child and raises.
Run RunProgram(const fs::path& program, const std::vector<std::string>& args) {
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.ends[1], 2);
  std::string name = program.string();
  std::vector<std::string> words = args;
  std::vector<char*> argv{name.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw std::runtime_error("import_step is unavailable: " + name + " cannot be run: " + std::strerror(spawned));
  Pipe::Close(out.ends[1]);
  Pipe::Close(err.ends[1]);

  Run run;
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    struct Stream {
      int fd;
      std::string& to;
    };
    std::array<Stream, 2> streams{Stream{out.ends[0], run.out}, Stream{err.ends[0], run.err}};
    char buffer[16384];
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
      std::array<pollfd, 2> polled{};
      nfds_t count = 0;
      for (const Stream& stream : streams)
        if (stream.fd >= 0) polled[count++] = {stream.fd, POLLIN, 0};
      // Now and then the interpreter is asked whether an interrupt came.
      const int ready = ::poll(polled.data(), count, 200);
      if (ready <= 0) {
        if (ready < 0 && errno != EINTR) break;
        py::gil_scoped_acquire acquired;
        if (PyErr_CheckSignals() != 0) {
          interrupted = true;
          break;
        }
        continue;
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (polled[i].revents == 0) continue;
        Stream& stream =
            *std::find_if(streams.begin(), streams.end(), [&](const Stream& s) { return s.fd == polled[i].fd; });
        const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          stream.fd = -1;
          continue;
        }
        const std::size_t room = kMaxOutput - std::min(kMaxOutput, stream.to.size());
        stream.to.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      }
    }
    if (interrupted) ::kill(pid, SIGTERM);
    // Unread output must not hold the child up: it gets a broken pipe instead.
    Pipe::Close(out.ends[0]);
    Pipe::Close(err.ends[0]);
    while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
  }
  if (interrupted) throw py::error_already_set();
  return run;
}

// The lines of text, without their ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Whether line is pattern with a number in the place of each '#', and those numbers.
bool Scan(std::string_view line, std::string_view pattern, std::initializer_list<std::size_t*> numbers) {
  auto number = numbers.begin();
  std::size_t at = 0;
  for (const char c : pattern) {
    if (c != '#') {
      if (at >= line.size() || line[at] != c) return false;
      ++at;
      continue;
    }
    const std::size_t start = at;
    std::size_t value = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9' && at - start < 19; ++at)
      value = value * 10 + static_cast<std::size_t>(line[at] - '0');
    if (at == start || number == numbers.end()) return false;
    **number++ = value;
  }
  return at == line.size() && number == numbers.end();
}

// The import's report, as vlxdoc-import-step prints it: the counts after the STEP file's
// name, then the representations, the free shapes left out, and one line per root.
Imported ParseReport(const Run& run, const std::string& step, const std::string& outDir) {
  Imported result;
  const auto broken = [&](std::string_view why) {
    return std::runtime_error(
        fmt::format("import_step: the import's report is not understood ({}):\n{}", why, run.out));
  };
  const std::vector<std::string_view> lines = Lines(run.out);
  if (lines.size() < 2) throw broken("too short");
  const std::string head = step + ": ";
  const std::string tail = " files in " + outDir;
  std::string_view first = lines[0];
  if (first.substr(0, head.size()) != head || first.size() < head.size() + tail.size() ||
      first.substr(first.size() - tail.size()) != tail)
    throw broken("its first line");
  first = first.substr(head.size(), first.size() - head.size() - tail.size());
  std::size_t files = 0;
  if (!Scan(first, "# assemblies, # parts, # instances, # components; #",
            {&result.assemblies, &result.parts, &result.instances, &result.components, &files}))
    throw broken("its counts");
  if (!Scan(lines[1], "# shape representations (.glb, # triangles in all)",
            {&result.representations, &result.triangles}))
    throw broken("its representations");
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    constexpr std::string_view kRoot = "root: ";
    if (line.substr(0, kRoot.size()) == kRoot)
      result.roots.emplace_back(line.substr(kRoot.size()));
    else if (!Scan(line, "# free shapes that are no assembly were left out", {&result.skippedShapes}))
      throw broken("a line of it");
  }
  // Each warning on a line of its own; a line that starts no message goes on the one before.
  const std::string warning = "vlxdoc: warning: " + step + ": ";
  bool inWarning = false;
  for (const std::string_view line : Lines(run.err)) {
    if (line.substr(0, warning.size()) == warning) {
      result.warnings.emplace_back(line.substr(warning.size()));
      inWarning = true;
    } else if (line.substr(0, 8) == "vlxdoc: ") {
      inWarning = false;
    } else if (inWarning) {
      result.warnings.back().append("\n").append(line);
    }
  }
  // The folder is new and written whole: every file in it is the import's.
  std::error_code error;
  for (fs::recursive_directory_iterator it(outDir, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) result.files.push_back(it->path().string());
  std::sort(result.files.begin(), result.files.end());
  static_cast<void>(files);
  return result;
}

// Why the import failed, from what it printed on standard error.
std::string Reason(const Run& run) {
  constexpr std::string_view kError = "vlxdoc: error: ";
  std::string reason;
  for (const std::string_view line : Lines(run.err)) {
    if (line.substr(0, kError.size()) == kError) {
      if (!reason.empty()) reason += '\n';
      reason += line.substr(kError.size());
    } else if (!reason.empty()) {
      reason += '\n';  // a reason over several lines
      reason += line;
    }
  }
  if (!reason.empty()) return reason;
  if (WIFSIGNALED(run.status)) {
    const char* signal = ::sigabbrev_np(WTERMSIG(run.status));
    return fmt::format("the import's program was ended by signal {}",
                       signal ? std::string("SIG") + signal : std::to_string(WTERMSIG(run.status)));
  }
  return fmt::format("the import's program failed (exit code {}){}{}", WEXITSTATUS(run.status),
                     run.err.empty() ? "" : ": ", run.err);
}

double Deflection(double value, const char* name) {
  if (!std::isfinite(value) || !(value > 0))
    throw py::value_error(fmt::format("import_step: {} must be a positive finite number, not {}", name, value));
  return value;
}

Imported ImportStep(const fs::path& step, const fs::path& outDir, bool components, bool allowPartial,
                    double linearDeflection, double angularDeflection) {
  std::vector<std::string> args;
  if (components) args.emplace_back("--components");
  if (allowPartial) args.emplace_back("--allow-partial");
  // The shortest text that reads back as the same number.
  args.emplace_back("--linear-deflection");
  args.push_back(fmt::format("{}", Deflection(linearDeflection, "linear_deflection")));
  args.emplace_back("--angular-deflection");
  args.push_back(fmt::format("{}", Deflection(angularDeflection, "angular_deflection")));
  const std::string stepName = step.string();
  const std::string outName = outDir.string();
  if (stepName.empty() || outName.empty()) throw py::value_error("import_step: path and outdir name files");
  args.emplace_back("--");
  args.push_back(stepName);
  args.push_back(outName);
  const Run run = RunProgram(ImportProgram(), args);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) throw std::runtime_error(Reason(run));
  return ParseReport(run, stepName, outName);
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
        R"(Write the assembly of the document file at path as one binary glTF file (out, .glb).

As `vlxdoc export-gltf`: a node per product, a mesh per part's shape representation, and
each replay (or only the one whose alias is replay) as an animation; written atomically.
Within an open Session it runs on the session's thread, a file already open there is
exported as it is in memory, and the documents it opened are taken out of the session
again. Raises RuntimeError with vlxdoc's reason when the assembly cannot be exported
(an unknown replay, a file refused) or the file cannot be written.)");

  m.def("view", &View, py::arg("path"), py::arg("out"), py::arg("replay") = py::none(),
        R"(Write the page of the document file at path (out, .html), as `vlxdoc view` does.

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
Ctrl-C ends it): one document per assembly and per part, each part's shape as a .glb
beside it. components keeps sub-assemblies inside their father's file; allow_partial
imports what loaded of a damaged assembly (each loss a warning); the deflections (mm,
rad) set how finely shapes are tessellated. The folder is written whole or not at all.
Raises RuntimeError with the import's reason (a file refused, or the import unavailable
in this build and why), ValueError for a deflection that is not positive and finite.)");
}

}  // namespace vlx::python
