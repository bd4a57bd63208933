// The messages of the STEP reader's child: numbers in the machine's own order (parent and
// child are one program), texts as a 32-bit length and their bytes.
#include "AssemblyMessage.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vlx::import {
namespace {

// Carries the reason out of a nested read or check. Each Decode function below catches it, puts
// what into its reason and returns false; other exceptions, such as a failed allocation, pass
// through to the caller.
struct Malformed {
  std::string what;
};

// Appends values back to back, with no tags or padding, so the order of the calls is the format.
// An Encode function and its Decode function must therefore change together, field by field.
class Writer {
 public:
  template <typename T>
  void Number(T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out_.append(bytes, sizeof value);
  }
  void Count(std::size_t value) { Number(static_cast<std::uint64_t>(value)); }
  template <typename T>
  void Numbers(const std::vector<T>& values) {
    // Writes the elements alone, without their number: the caller has to write a count from which
    // the reader can work it out.
    out_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }
  void Text(const std::string& text) {
    Number(static_cast<std::uint32_t>(text.size()));
    out_ += text;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Consumes a message from the front: data_ is the part not yet read, and each read checks that its
// bytes are there before it takes them. It holds a view, so the message must outlive the reader,
// while the texts and vectors it returns are copies.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  template <typename T>
  T Number(const char* what) {
    T value;
    if (data_.size() < sizeof value) throw Malformed{"it ends within " + std::string(what)};
    // Copied rather than read through a cast pointer, because a value may start at any byte of the
    // message, for example after a text of odd length.
    std::memcpy(&value, data_.data(), sizeof value);
    data_.remove_prefix(sizeof value);
    return value;
  }
  // A count of items each of at least itemBytes: never more than the rest can hold.
  std::size_t Count(const char* what, std::size_t itemBytes) {
    const auto count = Number<std::uint64_t>(what);
    // Dividing the rest avoids the overflow that count * itemBytes could have. With 130 bytes left
    // and items of at least 13, a count of 10 passes and 11 is refused. The callers resize vectors
    // by this count, so a false one is caught before memory is allocated for it.
    if (count > data_.size() / itemBytes) throw Malformed{"a count of " + std::string(what) + " too large for it"};
    return static_cast<std::size_t>(count);
  }
  std::size_t Index(const char* what, std::size_t size) {
    const auto index = Number<std::uint64_t>(what);
    // Checked at the read, so that later code can use the index on a vector of that size without a
    // check of its own.
    if (index >= size) throw Malformed{"an index of " + std::string(what) + " out of range"};
    return static_cast<std::size_t>(index);
  }
  // count values of T, which the rest must hold.
  template <typename T>
  void Numbers(const char* what, std::size_t count, std::vector<T>& values) {
    if (count > data_.size() / sizeof(T)) throw Malformed{"it ends within " + std::string(what)};
    values.resize(count);
    std::memcpy(values.data(), data_.data(), count * sizeof(T));
    data_.remove_prefix(count * sizeof(T));
  }
  std::string Text(const char* what) {
    const auto length = Number<std::uint32_t>(what);
    if (length > kMaxText || length > data_.size())
      throw Malformed{"a text of " + std::string(what) + " too long for it"};
    std::string text(data_.substr(0, length));
    data_.remove_prefix(length);
    return text;
  }
  // Called after the last field: bytes left over mean that writer and reader disagree on the
  // format.
  void End() const {
    if (!data_.empty()) throw Malformed{"bytes after its end"};
  }

 private:
  std::string_view data_;
};

// The least an occurrence takes: the length of an empty name (4), its reference (8) and twelve
// doubles (96), 108 bytes in all. These sizes are lower bounds for Count and must not exceed what
// the encoder writes for the smallest item, or good messages would be refused.
constexpr std::size_t kOccurrenceBytes = 4 + 8 + 12 * 8;
constexpr std::size_t kGroupBytes = 8 + 4 * 4;
constexpr std::size_t kReferenceBytes = 4 + 1 + 8;

// No reference contains itself, and no chain of references is deeper than kMaxNesting
// below a root: a walk with its own stack, which no input makes deep.
void CheckGraph(const Assembly& assembly) {
  const std::vector<Reference>& references = assembly.references;
  // kNew is not reached yet, kOpen is on the stack now, and kDone has its final height and is not
  // walked again, so a reference shared by many assemblies is walked once.
  enum : std::uint8_t { kNew, kOpen, kDone };
  std::vector<std::uint8_t> state(references.size(), kNew);
  std::vector<std::size_t> height(references.size(), 1);   // references on the longest chain from it
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // a reference, its next child
  // Starts from every reference, not just the roots, so a cycle that no root reaches is refused
  // too.
  for (std::size_t start = 0; start < references.size(); ++start) {
    if (state[start] != kNew) continue;
    state[start] = kOpen;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      const std::size_t at = stack.back().first;
      const std::size_t next = stack.back().second;
      const std::vector<Occurrence>& children = references[at].children;
      if (next < children.size()) {
        // Advanced before the push below, which may move the stack's elements; for the same reason
        // at and next are copies.
        ++stack.back().second;
        const std::size_t child = children[next].reference;
        // An open child is an ancestor on the current chain, or the reference itself: with 0
        // holding 1 and 1 holding 0, the walk finds 0 open while it looks at the children of 1.
        if (state[child] == kOpen) throw Malformed{"a reference that contains itself"};
        if (state[child] == kNew) {
          state[child] = kOpen;
          stack.emplace_back(child, 0);
        }
        continue;
      }
      // All children are done here, so their heights are final. A part keeps 1, an assembly of
      // parts gets 2, and an assembly holding that one gets 3.
      for (const Occurrence& occurrence : children) height[at] = std::max(height[at], height[occurrence.reference] + 1);
      // Height counts the reference itself, hence the one more: 257 references on a chain are 256
      // levels below the topmost.
      if (height[at] > kMaxNesting + 1) throw Malformed{"references nested too deep"};
      state[at] = kDone;
      stack.pop_back();
    }
  }
}

}  // namespace

// Leaves out assembly.meshes: each mesh is a message of its own, made by EncodeMesh.
std::string EncodeAssembly(const Assembly& assembly) {
  Writer out;
  out.Count(assembly.references.size());
  for (const Reference& reference : assembly.references) {
    out.Text(reference.partNumber);
    out.Number(static_cast<std::uint8_t>(reference.assembly ? 1 : 0));
    out.Count(reference.children.size());
    for (const Occurrence& occurrence : reference.children) {
      out.Text(occurrence.name);
      out.Count(occurrence.reference);
      for (const double value : occurrence.position) out.Number(value);
    }
  }
  out.Count(assembly.roots.size());
  for (const std::size_t root : assembly.roots) out.Count(root);
  out.Count(assembly.skippedShapes);
  out.Count(assembly.warnings.size());
  for (const std::string& warning : assembly.warnings) out.Text(warning);
  return out.Take();
}

bool DecodeAssembly(std::string_view message, Assembly& assembly, std::string& reason) {
  // Cleared first and filled only at the end, so a refused message leaves an empty assembly, not
  // half of one.
  assembly = {};
  try {
    Reader in(message);
    Assembly read;
    // Sized in full before any occurrence is read, since an occurrence may name a reference that
    // comes later in the message.
    read.references.resize(in.Count("references", kReferenceBytes));
    for (Reference& reference : read.references) {
      reference.partNumber = in.Text("a part number");
      const auto kind = in.Number<std::uint8_t>("a reference");
      if (kind > 1) throw Malformed{"a reference of an unknown kind"};
      reference.assembly = kind == 1;
      reference.children.resize(in.Count("occurrences", kOccurrenceBytes));
      if (!reference.assembly && !reference.children.empty()) throw Malformed{"a part with occurrences"};
      for (Occurrence& occurrence : reference.children) {
        occurrence.name = in.Text("an occurrence name");
        occurrence.reference = in.Index("an occurrence's reference", read.references.size());
        for (double& value : occurrence.position) value = in.Number<double>("a placement");
      }
    }
    read.roots.resize(in.Count("roots", 8));
    for (std::size_t& root : read.roots) {
      root = in.Index("a root", read.references.size());
      if (!read.references[root].assembly) throw Malformed{"a root that is no assembly"};
    }
    // Read as a plain number, not with Count, because no items follow it that could bound it.
    read.skippedShapes = static_cast<std::size_t>(in.Number<std::uint64_t>("the skipped shapes"));
    read.warnings.resize(in.Count("warnings", 4));
    for (std::string& warning : read.warnings) warning = in.Text("a warning");
    in.End();
    // Must follow the reads above: the walk uses the occurrences' references as indices unchecked.
    CheckGraph(read);
    assembly = std::move(read);
    return true;
  } catch (const Malformed& malformed) {
    reason = "its answer is malformed (" + malformed.what + ")";
    return false;
  }
}

// The mesh does not know its part, so the reference's index travels in front of it.
std::string EncodeMesh(std::size_t reference, const vlx::shapes::Mesh& mesh) {
  Writer out;
  out.Count(reference);
  for (const float component : mesh.colour) out.Number(component);
  out.Count(mesh.Vertices());
  out.Numbers(mesh.positions);
  out.Numbers(mesh.normals);
  out.Count(mesh.Triangles());
  out.Numbers(mesh.indices);
  out.Count(mesh.groups.size());
  for (const vlx::shapes::Group& group : mesh.groups) {
    out.Count(group.triangles);
    for (const float component : group.colour) out.Number(component);
  }
  return out.Take();
}

bool DecodeMesh(std::string_view message, std::size_t& reference, vlx::shapes::Mesh& mesh, std::string& reason) {
  mesh = {};
  try {
    Reader in(message);
    vlx::shapes::Mesh read;
    // Not checked against an assembly, which this function does not have;
    // MeshesBeforeAssembly::Attach does that.
    reference = static_cast<std::size_t>(in.Number<std::uint64_t>("a mesh's reference"));
    for (float& component : read.colour) {
      component = in.Number<float>("a mesh's colour");
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // as well.
      if (!(component >= 0 && component <= 1)) throw Malformed{"a mesh's colour out of range"};
    }
    const auto vertices = in.Number<std::uint64_t>("a mesh's vertex count");
    // Bounded before the multiplication by 3 below, which then cannot overflow.
    if (vertices == 0 || vertices > kMaxPartVertices) throw Malformed{"a mesh's vertex count out of range"};
    in.Numbers("a mesh's positions", static_cast<std::size_t>(vertices) * 3, read.positions);
    in.Numbers("a mesh's normals", static_cast<std::size_t>(vertices) * 3, read.normals);
    const auto triangles = in.Number<std::uint64_t>("a mesh's triangle count");
    if (triangles == 0 || triangles > kMaxPartTriangles) throw Malformed{"a mesh's triangle count out of range"};
    in.Numbers("a mesh's indices", static_cast<std::size_t>(triangles) * 3, read.indices);
    // Its groups: none, or 2 to kMaxGroups runs of triangles that cover them in order.
    const std::size_t groups = in.Count("a mesh's groups", kGroupBytes);
    if (groups == 1 || groups > vlx::shapes::kMaxGroups) throw Malformed{"a mesh's group count out of range"};
    read.groups.resize(groups);
    std::uint64_t covered = 0;
    for (vlx::shapes::Group& group : read.groups) {
      const auto run = in.Number<std::uint64_t>("a mesh's group");
      // covered never exceeds triangles, so the subtraction cannot wrap. With 10 triangles, runs
      // of 6 and 4 pass, while 6 and 5 fail because only 4 are left.
      if (run == 0 || run > triangles - covered) throw Malformed{"a mesh's groups that do not cover its triangles"};
      covered += run;
      group.triangles = static_cast<std::size_t>(run);
      for (float& component : group.colour) {
        component = in.Number<float>("a mesh's group");
        if (!(component >= 0 && component <= 1)) throw Malformed{"a mesh's group's colour out of range"};
      }
    }
    // Catches runs that stop short, such as 6 and 3 of 10 triangles.
    if (groups != 0 && covered != triangles) throw Malformed{"a mesh's groups that do not cover its triangles"};
    in.End();
    for (const float value : read.positions)
      if (!std::isfinite(value)) throw Malformed{"a mesh's position that is no finite number"};
    for (std::size_t i = 0; i < read.normals.size(); i += 3) {
      // Squared as doubles, where even the largest float's square does not overflow. The test is
      // on the squared length: a normal of length 1.00001 is off by about 0.00002 and is refused.
      const double x = static_cast<double>(read.normals[i]), y = static_cast<double>(read.normals[i + 1]),
                   z = static_cast<double>(read.normals[i + 2]);
      // Unit within float's rounding (so also finite).
      if (!(std::abs(x * x + y * y + z * z - 1) < 1e-5)) throw Malformed{"a mesh's normal of no unit length"};
    }
    for (const std::uint32_t index : read.indices)
      if (index >= vertices) throw Malformed{"a mesh's index past its vertices"};
    mesh = std::move(read);
    return true;
  } catch (const Malformed& malformed) {
    reason = "its answer is malformed (" + malformed.what + ")";
    return false;
  }
}

// Holds meshes that arrive before the assembly they belong to, and bounds their sum, which
// DecodeMesh cannot see. The totals grow before the check and are not taken back, so after one
// refusal further meshes are refused too.
bool MeshesBeforeAssembly::Add(std::size_t reference, vlx::shapes::Mesh mesh, std::string& reason) {
  vertices_ += mesh.Vertices();
  triangles_ += mesh.Triangles();
  if (vertices_ > maxVertices_ || triangles_ > maxTriangles_) {
    reason = "its answer is malformed (meshes of more than " + std::to_string(maxVertices_) + " vertices or " +
             std::to_string(maxTriangles_) + " triangles in all)";
    meshes_.clear();
    return false;
  }
  meshes_.emplace_back(reference, std::move(mesh));
  return true;
}

// Hands the held meshes to a decoded assembly, whose references must be complete by now. The held
// list is emptied whatever the outcome, and on failure the assembly is cleared as well.
bool MeshesBeforeAssembly::Attach(Assembly& assembly, std::string& reason) {
  std::vector<std::pair<std::size_t, vlx::shapes::Mesh>> meshes = std::move(meshes_);
  meshes_.clear();
  // One empty mesh per reference, so that the list lines up with references and a part that got no
  // mesh keeps an empty one.
  assembly.meshes.assign(assembly.references.size(), {});
  for (auto& [reference, mesh] : meshes) {
    if (reference >= assembly.references.size() || assembly.references[reference].assembly) {
      reason = "its answer is malformed (a mesh of no part)";
      assembly = {};
      return false;
    }
    // A mesh with triangles marks the place as taken. This works because DecodeMesh refuses a mesh
    // without any.
    if (assembly.meshes[reference].Triangles() != 0) {
      reason = "its answer is malformed (a part with two meshes)";
      assembly = {};
      return false;
    }
    assembly.meshes[reference] = std::move(mesh);
  }
  return true;
}

std::string EncodeProgress(const Progress& progress) {
  Writer out;
  out.Number(static_cast<std::uint8_t>(progress.stage));
  out.Number(progress.fraction);
  return out.Take();
}

bool DecodeProgress(std::string_view message, Progress& progress, std::string& reason) {
  try {
    Reader in(message);
    const auto stage = in.Number<std::uint8_t>("a progress report");
    const auto fraction = in.Number<double>("a progress report");
    in.End();
    // Writing is the last stage, so its number is the upper bound, checked before the cast to the
    // enum. A stage added after it must take its place here.
    if (stage > static_cast<std::uint8_t>(Progress::Stage::Writing) || !(fraction >= 0 && fraction <= 1))
      throw Malformed{"a progress report out of range"};
    progress = {static_cast<Progress::Stage>(stage), fraction};
    return true;
  } catch (const Malformed& malformed) {
    reason = "its answer is malformed (" + malformed.what + ")";
    return false;
  }
}

}  // namespace vlx::import
