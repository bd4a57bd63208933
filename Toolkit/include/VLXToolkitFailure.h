// How the engine reports what went wrong: a failed library call, a refused file, a
// misused command line. The engine's functions throw Failure; vlxdoc's dispatcher prints
// its text and ends with the failure's exit code, the Python module raises it (a
// CallFailure as VlxError). The exit codes are those of vlxdoc and of the STEP import's
// program alike.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "CVlxError.h"

namespace vlxdoc {

// The exit codes: success, a failure (a library call, a file refused or not valid),
// a usage error (the command line).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// `vlxdoc clash`'s: a pair of products touches.
inline constexpr int kExitClash = 3;

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text, int exitCode = kExitFailure)
      : std::runtime_error(text), exitCode_(exitCode) {}
  int ExitCode() const noexcept { return exitCode_; }

 private:
  int exitCode_;
};

// A failure that the user's command line caused (a file that exists where a new one
// should go, a kind the host does not make).
class UsageFailure : public Failure {
 public:
  explicit UsageFailure(const std::string& text) : Failure(text, kExitUsage) {}
};

// A library call that failed: the text names the call and describes its record, which
// is kept for callers that report it otherwise (the Python module raises it as VlxError).
class CallFailure : public Failure {
 public:
  CallFailure(const std::string& text, std::string call, VORLIX_ERROR record)
      : Failure(text), call_(std::move(call)), record_(std::move(record)) {}
  const std::string& Call() const noexcept { return call_; }
  const VORLIX_ERROR& Record() const noexcept { return record_; }

 private:
  std::string call_;
  VORLIX_ERROR record_;
};

// The record in readable form, over two lines: the message from the error kernel's
// catalogue, then its key, parameters, severity and source line:
//     Null pointer: pDocument is empty
//       key VLXNULLPointer, parameters ["pDocument"], severity 1, at VLXCommon/.../VLXCommonDocumentStructure.cpp:120
std::string Describe(const CVlxError& record);

// Throws a CallFailure naming the call when result holds a record; returns otherwise.
void Require(const VORLIX_ERROR& result, std::string_view call);

}  // namespace vlxdoc
