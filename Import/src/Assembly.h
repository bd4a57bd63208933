// The assembly as the import sees it, between the STEP reader and the document writer:
// references (assemblies and parts) and the occurrences of references inside assemblies.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "VLXImport.h"
#include "VLXShapes.h"

namespace vlx::import {

// Rotation column by column (images of x, y, z), then translation in millimetres.
using Position = std::array<double, 12>;

struct Occurrence {
  std::string name;           // UTF-8; empty when the file gives none
  std::size_t reference = 0;  // index into Assembly::references
  Position position{};
};

struct Reference {
  std::string partNumber;  // UTF-8
  bool assembly = false;
  std::vector<Occurrence> children;  // assemblies only
};

struct Assembly {
  std::vector<Reference> references;
  std::vector<std::size_t> roots;  // the root assemblies, in the file's order
  std::size_t skippedShapes = 0;
  std::vector<std::string> warnings;  // what of the file did not load, where it may import
  // The parts' meshes, by reference (none for an assembly or a part that has no mesh; the
  // vector may be shorter than references, the rest none).
  std::vector<vlx::shapes::Mesh> meshes;
};

// Assemblies inside assemblies, at most.
inline constexpr std::size_t kMaxNesting = 256;
// Warnings of one import, at most (one more says how many were left out).
inline constexpr std::size_t kMaxWarnings = 1000;
// The meshes of one part, and of all parts of one import, at most: a part's mesh is one
// message of the reader's child (within its largest frame).
inline constexpr std::size_t kMaxPartVertices = std::size_t{1} << 22;
inline constexpr std::size_t kMaxPartTriangles = std::size_t{1} << 23;
inline constexpr std::size_t kMaxVertices = std::size_t{1} << 24;
inline constexpr std::size_t kMaxTriangles = std::size_t{1} << 25;

// Reads the STEP file into assembly in a child process (ReadStepHere there), which hands
// its result back; false with the reason when it cannot, or when the child fails.
bool ReadStep(const std::filesystem::path& step, const Options& options, Assembly& assembly, std::string& reason);
// Reads the STEP file into assembly in this process; false with the reason when it cannot.
bool ReadStepHere(const std::filesystem::path& step, const Options& options, Assembly& assembly, std::string& reason);
// What ReadStep needs to work in this build; empty when it can.
std::string ReaderUnavailable();

// Writes the host documents of assembly into folder (which exists and is empty), and
// beside each part's document the .glb of its mesh, which the document names as its root
// product's shape representation; false with the reason when it cannot. files are the
// written documents' names, roots first.
bool WriteDocuments(const Assembly& assembly, const std::filesystem::path& folder, const Options& options,
                    std::vector<std::string>& files, Counts& counts, std::string& reason);

// The file name for a part number: only letters, digits, '-', '_' and '.', no leading dot,
// at most 120 bytes, ".json" appended; unique (also ignoring case) against taken, which
// it joins.
std::string FileNameFor(const std::string& partNumber, std::unordered_set<std::string>& taken);

}  // namespace vlx::import
