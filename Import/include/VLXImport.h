// The import of STEP assemblies into host document files.
//
// ImportStep reads a STEP (AP203/AP214) assembly with Open CASCADE's XDE reader and writes
// host document files into a new folder: one product document ("CATProduct") per
// assembly and one part document ("CATPart": a root product and its part) per part, each
// named after its part number. What is a product is the file's: each product definition
// is one reference, an assembly when assembly usages (NEXT_ASSEMBLY_USAGE_OCCURRENCE)
// relate it, else a part, however many solids or compounds its shape holds (XCAF's own
// sub-assemblies of a part's solids are not written). Every assembly usage is one
// instance with its placement. A reference used several times is one file with several
// instances. With components set, sub-assemblies stay inside their father's file as
// components (one per instance, as components are), and only parts get files of their
// own.
//
// Names: a part number is the product's name, else its id where the name is unset or
// blank (spaces only), else "UNNAMED-<n>" after the entity number of its product
// definition. An instance's name is its assembly usage's description, else its name (as
// Open CASCADE takes them; never its id); where both are unset or blank it is
// "<partNumber>.<n>", the first n free among its siblings. Names are UTF-8: the file's
// "\X\hh" (ISO 8859-1), "\X2\...\X0\" (UTF-16) and "\X4\...\X0\" (UTF-32) are decoded.
//
// The folder is written whole or not at all: everything goes into a temporary folder
// beside it, renamed to outDir at the end; on any failure neither is left. outDir must
// not exist or be an empty folder (OutputFolder checks it). ImportStepInto writes into a
// folder that exists and is empty instead, for a caller that makes the folder and
// renames it itself (the import's program and its client, VLXImportClient.h); on any
// failure it leaves that folder empty.
//
// Example:
//     vlx::import::Options options;
//     options.components = true;
//     const vlx::import::Result result = vlx::import::ImportStep("as1.stp", "out/as1", options);
//     if (!result.ok) std::cerr << result.reason << '\n';
//     else open result.files.front() (the first root's document) with the host.
//
// Each part's shape is tessellated (Open CASCADE's BRepMesh_IncrementalMesh at the
// options' linear and angular deflection, the linear one in millimetres and not
// relative to the part's size) into one triangle mesh in the part's frame, in metres,
// with a normal per vertex and the part's colour where the file gives one. It is written
// as the part's shape representation: a binary glTF file beside its document, of the
// same name with ".glb" (a part used many times is one file), which the document names.
// A part whose shape has no faces, or does not tessellate, gets none and a warning.
//
// Open CASCADE's reader runs in a child process (a fork of the caller), so that a file
// that crashes it, or makes it run away, is refused instead of taking the caller down:
// the child reads, transfers and tessellates the file under limits on its time
// (timeLimit, wall clock and CPU) and memory (memoryLimit, the address space it adds to
// the caller's; not applied in sanitizer builds) and hands the assembly and the parts'
// meshes back through a pipe, where they are checked before they are believed. A child
// that is killed by a signal, exits with an error, exceeds a limit or answers with a
// malformed message becomes a refusal ("the STEP reader failed on this file: killed by SIGSEGV").
// The child has the caller's thread only: a lock another thread of the caller held at
// the fork stays held in the child, and the time limit ends a child that waits for it.
// The child is killed when the caller's thread that forked it ends, so none outlives it.
//
// What of the file is lost is decided on what the transfer made of it, and on the fields
// the import needs of the entities the parser flagged, not on the parser's messages. The
// import is refused, with the entities at fault named ("#701: unknown entity
// PRODUKT_DEFINITION"), when
// - an entity of the assembly structure (product, product definition and its formation
//   and shape, assembly usage, shape definition representation, context dependent shape
//   representation, representation relationship, item defined transformation, mapped
//   item, representation map) lacks a field the import needs (a usage's two product
//   definitions, a placement's two axes, a relationship's two representations, ...);
// - an entity that one of those refers to did not load, other than for its name; an
//   entity of an unknown type refers to one of them (one of them misspelt);
// - an assembly usage was not transferred, or has no placement; a product definition
//   with a shape gave no product (where no lost usage tells it already);
// - a part's shape lacks faces its representations give in the file, or has a face whose
//   bound lost an edge: "its parts' shapes did not load whole: #72: the part \"PLATE\"
//   lost 1 of its 18 faces";
// - a product's or an assembly usage's string has a malformed "\X\", "\X2\" or "\X4\"
//   encoding (odd hex digits, no "\X0\", a lone surrogate, past U+10FFFF, NUL);
// - the parser reports an error on the file itself (a syntax error, an unresolved
//   reference).
// With allowPartial, what loaded is imported and each of those is one of
// Result::warnings. Always only a warning: an entity that did not load and whose loss
// changes nothing the import writes (it has the fields the import needs, or lies away
// from the structure: presentation, properties, people), and a malformed encoding
// outside products and usages. Silent: an entity whose only faults are names or
// descriptions left unset ("$", which many writers write where one is required). A face
// that transfers but does not tessellate is the tessellation's warning (above).
//
// Without Open CASCADE in the build, Available() is false and ImportStep fails with
// UnavailableReason().
//
// With cancelled set, the import asks it now and then (at least every 100 ms while the
// reader's child works, and between the documents it saves); once it answers true the
// child is killed, what was written is removed, and the import fails with the reason
// kCancelled.
//
// The documents are built in the host's current session and taken out of it again, so
// it runs on the host's thread, and never while another import runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vlx::import {

// How far an import has come: its stage, and the part of that stage done (0 to 1).
struct Progress {
  enum class Stage { Reading, Transferring, Tessellating, Writing };
  Stage stage = Stage::Reading;
  double fraction = 0;
};

struct Options {
  bool components = false;                        // sub-assemblies as components of their father's file
  std::function<void(const Progress&)> progress;  // called now and then when set
  bool allowPartial = false;                      // import what loaded of a damaged assembly; each loss a warning
  // The limits of the reader's child process: the time from its start to its answer
  // (also its CPU time, rounded up to whole seconds), and the address space in bytes it
  // may add to what it shares with the calling process (0 for no limit).
  std::chrono::milliseconds timeLimit{std::chrono::minutes(10)};
  std::size_t memoryLimit = std::size_t{8} << 30;
  // The tessellation of the parts' shapes: the largest distance between a triangle and
  // the surface it stands for, in millimetres, and the largest angle in radians between
  // the normals at a triangle's corners. Both positive and finite; others are refused.
  double linearDeflection = 0.5;
  double angularDeflection = 0.5;
  std::function<bool()> cancelled;  // asked now and then when set: true stops the import
};

// The reason of an import that was cancelled.
inline constexpr const char* kCancelled = "cancelled";

struct Counts {
  std::size_t assemblies = 0;       // distinct assemblies of the file reached from its roots
  std::size_t parts = 0;            // distinct parts reached
  std::size_t instances = 0;        // instances written (a component counts once per use)
  std::size_t components = 0;       // components written
  std::size_t skippedShapes = 0;    // free shapes that are no assembly (a loose part): not written
  std::size_t representations = 0;  // parts' shape representations (.glb files) written
  std::size_t triangles = 0;        // in all of them
};

struct Result {
  bool ok = false;
  std::string reason;                        // why it failed; empty when ok
  std::vector<std::filesystem::path> files;  // documents written, under outDir: the roots first, then by first use
  std::size_t roots = 0;                     // the first `roots` files are the root assemblies' documents
  Counts counts;
  std::vector<std::string> warnings;  // what of the file did not load, though the import went on
};

Result ImportStep(const std::filesystem::path& step, const std::filesystem::path& outDir, const Options& options = {});
// As ImportStep, into folder, which exists and is empty: files are under folder, and on
// any failure folder is left empty (not removed).
Result ImportStepInto(const std::filesystem::path& step, const std::filesystem::path& folder,
                      const Options& options = {});

// Whether the options can be those of an import (the deflections positive and finite, a
// time limit above zero); false with the reason.
bool CheckOptions(const Options& options, std::string& reason);
// The folder that outDir names, absolute, when an import may write it (it does not exist
// or is an empty folder, and it is no root and does not end in ".."); empty with the
// reason otherwise.
std::filesystem::path OutputFolder(const std::filesystem::path& outDir, std::string& reason);

// Whether this build can import; UnavailableReason says why not.
bool Available() noexcept;
std::string UnavailableReason();

}  // namespace vlx::import
