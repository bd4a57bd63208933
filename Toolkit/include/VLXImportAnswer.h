// The answer of the STEP import's program (vlxdoc-import-step) to its client, one JSON
// object a line on the program's standard output: a progress record as each comes,
//     {"progress":{"stage":"reading","fraction":0.25}}
// then one final record with the whole Result,
//     {"result":{"ok":true,"reason":"","files":["AS1.json",...],"roots":1,
//                "counts":{"assemblies":4,...},"warnings":[...]}}
// whose files are named relative to the folder the program wrote into. Nothing follows
// the final record.
//
// The client reads it as outside input: each line is bounded (kMaxLine), the records,
// files and warnings are counted, every member must be there once with its type and no
// other member may be, and a count or a fraction out of its range is refused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "VLXImport.h"

namespace vlx::import::answer {

inline constexpr std::size_t kMaxLine = std::size_t{64} << 20;    // bytes of one record, its newline included
inline constexpr std::size_t kMaxRecords = std::size_t{1} << 20;  // progress records of one answer
inline constexpr std::size_t kMaxFiles = std::size_t{1} << 20;
inline constexpr std::size_t kMaxWarnings = std::size_t{1} << 16;
inline constexpr std::size_t kMaxText = std::size_t{1} << 20;  // bytes of a reason, a warning or a file's name

// The records, each with its newline.
std::string ProgressRecord(const Progress& progress);
// result's files are under folder and named relative to it.
std::string ResultRecord(const Result& result, const std::filesystem::path& folder);

// Reads an answer as its bytes come.
class Reader {
 public:
  // progress, when set, is called with each progress record as it is read.
  explicit Reader(std::function<void(const Progress&)> progress = {}) : progress_(std::move(progress)) {}

  // Takes the next bytes; false with the reason once the answer is malformed (and
  // from then on).
  bool Take(std::string_view bytes, std::string& reason);
  // At the answer's end: false with the reason when it is malformed or has no final record.
  bool Finish(std::string& reason);
  // Whether the final record was read; result() is then the Result it holds, its files
  // relative names.
  bool Done() const noexcept { return done_; }
  const Result& result() const noexcept { return result_; }

 private:
  bool Record(std::string_view line, std::string& reason);

  std::function<void(const Progress&)> progress_;
  std::string buffer_;  // the record not yet whole
  std::string broken_;  // why the answer is malformed
  std::size_t records_ = 0;
  bool done_ = false;
  Result result_;
};

}  // namespace vlx::import::answer
