#include "VLXFile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "VLXSeam.h"
#include "VLXErrorKernel.h"
#include "VLXKeys.h"
#include "VLXPlatform.h"

namespace {

constexpr const char* kSource = "Runtime/Vorlix.Sorvik/src/VLXFile.cpp";
using vlx::key::FileCloseFailed;
using vlx::key::FileOpenFailed;

vlx::seam::Operation gFileOpen{"VLXFileOpen", "opens a file of the runtime's file services"};
vlx::seam::Operation gFileClose{"VLXFileClose", "closes a file of the runtime's file services"};

VORLIX_ERROR Failure(const vlx::key::Key<2>& key, int line, const CVlxString& path, const char* reason) {
  return VLXErrorKernelAdd2(key.text, kSource, line, key.severity, path, reason);
}

}  // namespace

VORLIX_ERROR VLXFileOpen(const CVlxString& path, const CVlxString& mode, FILE*& file, const CVlxString&) {
  if (gFileOpen.Enter() != vlx::seam::Outcome::Proceed) return Failure(FileOpenFailed, __LINE__, path, "fault injected");
  gFileOpen.Record([&] { return std::vector<std::string>{path.ToString().Str(), mode.ToString().Str()}; });

  // Only these two modes: neither may create or truncate a file.
  const char* cmode = mode == u"rb" ? "rb" : mode == u"r+b" ? "r+b" : nullptr;
  if (!cmode) return Failure(FileOpenFailed, __LINE__, path, "unsupported open mode");
  const std::string narrow = path.ToString().Str();
  if (narrow.empty()) return Failure(FileOpenFailed, __LINE__, path, "empty path");

  // Opened without blocking, so that a FIFO or a device is refused instead of waited on,
  // and checked to be a regular file before it becomes a stream.
  vlx::platform::File opening;
  if (!opening.OpenToRead(narrow, cmode[1] == '+')) return Failure(FileOpenFailed, __LINE__, path, std::strerror(errno));
  vlx::platform::Status info;
  if (!opening.StatusOf(info) || info.type != vlx::platform::Type::Regular)
    return Failure(FileOpenFailed, __LINE__, path, "not a regular file");
  FILE* opened = opening.ToStream(cmode);
  if (!opened) return Failure(FileOpenFailed, __LINE__, path, std::strerror(errno));
  file = opened;
  return {};
}

VORLIX_ERROR VLXFileClose(FILE* file, const CVlxString& path) {
  // The stream is given back before anything can fail: like fclose, a close that fails
  // (or is made to fail, or to raise) still leaves no file open.
  const int closed = file ? std::fclose(file) : 0;
  const int reason = errno;
  if (gFileClose.Enter() != vlx::seam::Outcome::Proceed) return Failure(FileCloseFailed, __LINE__, path, "fault injected");
  if (closed != 0) return Failure(FileCloseFailed, __LINE__, path, std::strerror(reason));
  return {};
}
