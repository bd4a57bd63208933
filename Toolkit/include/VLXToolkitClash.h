// Clash and clearance along an assembly's recorded motion: every product with a shape
// placed at its world placement (composed as the glTF export composes it) at each sample
// time of the replays, and between them at a step when asked; the pairs that touch, in
// intervals of time, and with a clearance the pairs that come closer than it, at their
// closest approach. `vlxdoc clash` prints it, `vlxdoc view` and Python's clash read its
// JSON (ClashJson). FCL does the geometry: its dynamic AABB tree for the broad phase, the
// meshes as BVHs of OBBRSS for collision and distance.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "VLXToolkitGltfPose.h"

namespace vlx::shapes {
struct Mesh;
}

namespace vlxdoc {

// What a run accepts at most; each refused with its reason (a Failure) when passed.
struct ClashLimits {
  std::size_t trianglesPerPart = std::size_t{1} << 22;  // of one shape, once read
  std::size_t parts = 100000;                           // products with a shape, every instance counted
  std::size_t samples = std::size_t{1} << 22;           // times checked, the steps' included
  std::size_t pairsReported = 100000;                   // pairs in contact and pairs within the clearance
  std::size_t intervals = 1000000;                      // intervals of contact, of all pairs
};

struct ClashOptions {
  std::string replay;               // only the replay of this alias; empty: every replay, played together
  std::optional<double> clearance;  // mm: also the pairs closer than this
  std::optional<double> step;       // s: also every step from the first time to the last
  std::string allowFile;            // a JSON file of pairs allowed to touch, beside the document's own
  ClashLimits limits;
};

using ClashPair = std::array<std::size_t, 2>;  // indices into ClashResult::products, first < second

struct ClashProduct {
  std::string path;        // instance names from the root, "Robot.1/Shoulder.1" (the root's: "")
  std::string partNumber;
  std::string file;        // the file of its reference (relative to the assembly's folder)
};

// Why a pair may touch: the assembly's "allowedContacts", the file named, or a parent and
// its child (a product and the nearest product above it that has a shape).
enum class ClashAllowance { Document, File, Parent };
struct ClashAllowed {
  ClashPair pair;
  ClashAllowance why;
};

// An interval of contact: its first and last time checked in contact, its deepest
// penetration (mm; none when the shapes give no true one: FCL's depth for two meshes is
// that of crossing triangles, not of the shapes, so meshes report none) and the most
// contacts (pairs of crossing triangles) found at one time in it, at most kClashContacts
// a time.
// The meshes are surfaces: a shape wholly inside another, no triangle crossing, is no
// contact.
inline constexpr std::size_t kClashContacts = 64;
struct ClashInterval {
  double first = 0, last = 0;
  std::optional<double> depth;
  std::size_t contacts = 0;
};
struct ClashContact {
  ClashPair pair;
  std::vector<ClashInterval> intervals;  // in time order
};

// A pair's closest approach below the clearance (pairs in contact at that time excluded).
struct ClashClearance {
  ClashPair pair;
  double time = 0;
  double distance = 0;  // mm
};

struct ClashTimes {
  double first = 0, last = 0;  // s; both 0 for an assembly without a replay (its rest)
  std::size_t samples = 0;     // times checked
  std::optional<double> step;
};

struct ClashResult {
  std::string assembly;  // the file's name
  ClashTimes times;
  std::vector<ClashProduct> products;   // those with a shape, in the tree's order (depth first)
  std::vector<ClashAllowed> allowed;    // sorted by pair
  std::vector<ClashContact> contacts;   // sorted by pair, allowed pairs left out
  std::vector<ClashClearance> clearances;  // sorted by pair; only with a clearance
  bool clearanceAsked = false;
  std::vector<std::string> warnings;

  bool Clashes() const noexcept { return !contacts.empty(); }
};

// Opens file in the session, places its products along options.replay (or every replay)
// and finds the contacts and, with options.clearance, the close approaches. Throws Failure
// for a file that cannot be opened, an unknown replay, a bad allowance, options out of
// range (a negative clearance, a step not positive) and a limit passed. When progress is
// given, the run shows its progress line there.
ClashResult Clash(const std::string& file, const ClashOptions& options, std::ostream* progress);

// The result as JSON:
//   {"version":1,"assembly":"<file>","times":{"first":t0,"last":t1,"samples":N,"step":S|null},
//    "products":[{"index":i,"path":"Robot.1/Shoulder.1","partNumber":"...","file":"..."}],
//    "allowed":[{"pair":[i,j],"why":"document|file|parent"}],
//    "contacts":[{"pair":[i,j],"intervals":[{"first":t,"last":t,"depth":mm|null,"contacts":n}]}],
//    "clearances":[{"pair":[i,j],"time":t,"distance":mm}],   (only with a clearance)
//    "warnings":[...]}
// Times in seconds, lengths in millimetres.
std::string ClashJson(const ClashResult& result);
// For people: a line a contact interval and a close approach, with a summary.
std::string ClashText(const ClashResult& result);
// One row a contact interval or a close approach:
//   kind,first,second,time,last,depth_mm,contacts,distance_mm
std::string ClashCsv(const ClashResult& result);

// The sweep under Clash: bodies, each a mesh in its own frame (metres), placed at each
// time by their world matrices (metres, rigid), the pairs in contact found by FCL's
// broad phase and narrow phase, intervals and closest approaches gathered as it goes;
// its memory is that of the meshes and the pairs found, not of the times.
class ClashSweep {
 public:
  struct Counts {
    std::size_t times = 0;
    std::size_t broadPairs = 0;   // pairs the broad phase handed on (allowed ones included)
    std::size_t narrowCalls = 0;  // FCL collide and distance calls on pairs
  };

  // meshes[b]: body b's mesh (bodies may share one); allowed: pairs never reported.
  // Throws Failure for a mesh with more triangles than limits.trianglesPerPart.
  ClashSweep(const std::vector<const vlx::shapes::Mesh*>& meshes, const std::vector<ClashPair>& allowed,
             std::optional<double> clearance, const ClashLimits& limits);
  ~ClashSweep();
  ClashSweep(const ClashSweep&) = delete;
  ClashSweep& operator=(const ClashSweep&) = delete;

  // Checks the bodies at time (after the time before), placed by world[b], one a body
  // (std::invalid_argument otherwise).
  void At(double time, const std::vector<gltf::Matrix>& world);
  // The contacts and close approaches found, sorted by pair. At (and so Clash) throws
  // Failure as soon as more pairs than limits.pairsReported, or more intervals than
  // limits.intervals, are found.
  void Finish(std::vector<ClashContact>& contacts, std::vector<ClashClearance>& clearances);
  const Counts& Counted() const noexcept;
  // The triangles of each mesh left out as degenerate (no area).
  std::size_t Degenerate() const noexcept;

 private:
  struct State;
  State* state_;
};

}  // namespace vlxdoc
