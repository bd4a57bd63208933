// The STEP read in a child process: the child reads the file (ReadStepHere) and sends its
// progress, then each part's mesh, then the assembly or its refusal; the parent passes the
// progress on and takes the assembly and its meshes only from well-formed messages of a
// child that ended well, the meshes within their bounds in all and each of a distinct part.
#include <unistd.h>

#include <utility>

#include "Assembly.h"
#include "AssemblyMessage.h"
#include "ChildProcess.h"
#include "ReaderSetUp.h"

namespace vlx::import {
namespace {

enum Tag : std::uint8_t { kProgress = 'P', kMesh = 'M', kAssembly = 'A', kRefused = 'R' };

// The child's exit status when the parent is gone.
constexpr int kExitParentGone = 72;

}  // namespace

bool ReadStep(const std::filesystem::path& step, const Options& options, Assembly& assembly, std::string& reason) {
  assembly = {};
  const auto work = [&](ChildChannel& channel) {
    Options here = options;
    if (options.progress)
      here.progress = [&channel](const Progress& progress) {
        if (!channel.Send(kProgress, EncodeProgress(progress))) ::_exit(kExitParentGone);
      };
    Assembly read;
    std::string refused;
    bool sent = false;
    if (ReadStepHere(step, here, read, refused)) {
      for (std::size_t i = 0; i < read.meshes.size(); ++i) {
        if (read.meshes[i].Triangles() == 0) continue;
        if (!channel.Send(kMesh, EncodeMesh(i, read.meshes[i]))) ::_exit(kExitParentGone);
        read.meshes[i] = {};
      }
      const std::string message = EncodeAssembly(read);
      sent = message.size() <= kMaxFrame
                 ? channel.Send(kAssembly, message)
                 : channel.Send(kRefused, "its assembly is too large to import (more than " +
                                              std::to_string(kMaxFrame >> 20) + " MiB of names and placements)");
    } else {
      sent = channel.Send(kRefused, refused);
    }
    if (!sent) ::_exit(kExitParentGone);
  };
  bool answered = false;
  bool refused = false;
  MeshesBeforeAssembly meshes;
  const auto handle = [&](std::uint8_t tag, std::string_view payload, std::string& why) {
    if (answered) {
      why = "its answer is malformed (more after its end)";
      return false;
    }
    switch (tag) {
      case kProgress: {
        Progress progress;
        if (!DecodeProgress(payload, progress, why)) return false;
        if (options.progress) options.progress(progress);
        return true;
      }
      case kMesh: {
        std::size_t reference = 0;
        vlx::shapes::Mesh mesh;
        return DecodeMesh(payload, reference, mesh, why) && meshes.Add(reference, std::move(mesh), why);
      }
      case kAssembly:
        answered = DecodeAssembly(payload, assembly, why) && meshes.Attach(assembly, why);
        return answered;
      case kRefused:
        if (payload.empty() || payload.size() > kMaxText) {
          why = "its answer is malformed (a refusal without a reason, or too long)";
          return false;
        }
        reason = payload;
        answered = refused = true;
        return true;
      default:
        why = "its answer is malformed (a frame of an unknown kind)";
        return false;
    }
  };
  ChildLimits limits;
  limits.time = options.timeLimit;
  limits.memory = options.memoryLimit;
  limits.cancelled = options.cancelled;
  // What the reader sets up on its first use is done here once, so that the children
  // forked from this process after it find it done.
  PrepareStepReader();
  std::string failure;
  if (!RunInChild(limits, work, handle, failure) || !answered) {
    assembly = {};
    if (failure == kCancelled) {
      reason = kCancelled;
      return false;
    }
    reason = "the STEP reader failed on this file: " + (failure.empty() ? "it ended without an answer" : failure);
    return false;
  }
  if (refused) {
    assembly = {};
    return false;
  }
  return true;
}

}  // namespace vlx::import
