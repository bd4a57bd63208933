// The import program's answer: its records written with Boost.JSON and read back strictly
// with the host's exact parser (a member named twice refused), within the answer's bounds.
#include "VLXImportAnswer.h"

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "HostExactJson.h"

namespace vlx::import::answer {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// The position in this list is the numeric value of Progress::Stage, cast both when writing and
// when reading, so the order must follow the enumeration.
constexpr std::array<const char*, 4> kStages = {"reading", "transferring", "tessellating", "writing"};

// The counts' members, in the order they are written.
constexpr std::array<std::pair<const char*, std::size_t Counts::*>, 7> kCounts = {{
    {"assemblies", &Counts::assemblies},
    {"parts", &Counts::parts},
    {"instances", &Counts::instances},
    {"components", &Counts::components},
    {"skippedShapes", &Counts::skippedShapes},
    {"representations", &Counts::representations},
    {"triangles", &Counts::triangles},
}};

// The newline ends the record for Reader::Take. Serialising escapes newlines inside strings, so a
// record cannot be split by its own text.
std::string Line(const json::value& value) { return json::serialize(value) + '\n'; }

// An object of exactly the members named, each once (the parser refused a second).
bool Members(const json::value& value, std::initializer_list<std::string_view> names, const char* what,
             std::string& reason) {
  const json::object* object = value.if_object();
  if (!object) {
    reason = std::string(what) + " is no object";
    return false;
  }
  for (const std::string_view name : names)
    if (!object->contains(name)) {
      reason = std::string(what) + " has no member \"" + std::string(name) + '"';
      return false;
    }
  // All the names are present by now, so a different size can only mean extra members; the loop
  // merely finds one to report. This relies on the names being distinct.
  if (object->size() != names.size()) {
    for (const auto& member : *object) {
      bool known = false;
      for (const std::string_view name : names) known = known || member.key() == name;
      if (!known) {
        // The name comes from the input, so it is cut to 64 bytes to keep the reason short.
        reason = std::string(what) + " has an unknown member \"" + std::string(member.key()).substr(0, 64) + '"';
        return false;
      }
    }
  }
  return true;
}

// Boost.JSON holds 5 as a signed integer and uses the unsigned kind only for numbers beyond the
// signed range, so both are accepted. A number held as a double, such as 3.0, is refused. On
// failure count keeps its old value.
bool Count(const json::value& value, const std::string& what, std::size_t& count, std::string& reason) {
  std::uint64_t number = 0;
  if (value.is_uint64())
    number = value.get_uint64();
  else if (value.is_int64() && value.get_int64() >= 0)
    number = static_cast<std::uint64_t>(value.get_int64());
  else {
    reason = what + " is no count";
    return false;
  }
  // Can only be true where size_t is narrower than 64 bits.
  if (number > std::numeric_limits<std::size_t>::max()) {
    reason = what + " is too large";
    return false;
  }
  count = static_cast<std::size_t>(number);
  return true;
}

bool Text(const json::value& value, const std::string& what, std::string& text, std::string& reason) {
  const json::string* string = value.if_string();
  if (!string) {
    reason = what + " is no string";
    return false;
  }
  if (string->size() > kMaxText) {
    reason = what + " is longer than " + std::to_string(kMaxText) + " bytes";
    return false;
  }
  text.assign(string->data(), string->size());
  return true;
}

bool Texts(const json::value& value, const char* what, std::size_t most, std::vector<std::string>& texts,
           std::string& reason) {
  const json::array* array = value.if_array();
  if (!array) {
    reason = std::string(what) + " is no array";
    return false;
  }
  // Checked before the resize, so the input cannot make the list grow beyond the limit.
  if (array->size() > most) {
    reason = "more than " + std::to_string(most) + ' ' + what;
    return false;
  }
  texts.resize(array->size());
  for (std::size_t i = 0; i < array->size(); ++i)
    if (!Text((*array)[i], std::string(what) + '[' + std::to_string(i) + ']', texts[i], reason)) return false;
  return true;
}

// A file's name below the folder: relative, without "." or ".." and without a NUL.
bool FileName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  const fs::path path(name);
  // Normalising changes "a/../b" and "a/./b", so they are refused here, and a name ending in a
  // slash has no file name.
  if (path.is_absolute() || path.lexically_normal() != path || !path.has_filename()) return false;
  // "../a" is already in normal form and passes the test above, so the parts are looked at one by
  // one.
  for (const fs::path& part : path)
    if (part == "." || part == "..") return false;
  return true;
}

bool ReadProgress(const json::value& value, Progress& progress, std::string& reason) {
  if (!Members(value, {"stage", "fraction"}, "the progress", reason)) return false;
  const json::object& object = value.get_object();
  const json::string* stage = object.at("stage").if_string();
  // One past the last stage stands for "not found". A stage that is no string skips the loop and
  // ends in the same refusal.
  std::size_t index = kStages.size();
  for (std::size_t i = 0; stage && i < kStages.size(); ++i)
    if (*stage == kStages[i]) index = i;
  if (index == kStages.size()) {
    reason = "the progress names no stage";
    return false;
  }
  const json::value& fraction = object.at("fraction");
  if (!fraction.is_number()) {
    reason = "the progress's fraction is no number";
    return false;
  }
  // Integers are converted as well, so a plain 0 or 1 is a valid fraction.
  const double done = fraction.to_number<double>();
  if (!(done >= 0 && done <= 1)) {
    reason = "the progress's fraction is not between 0 and 1";
    return false;
  }
  progress.stage = static_cast<Progress::Stage>(index);
  progress.fraction = done;
  return true;
}

// Checks the shape of the record first and then whether its members agree with each other. result
// may be partly filled when this returns false, so the caller must discard it.
bool ReadResult(const json::value& value, Result& result, std::string& reason) {
  if (!Members(value, {"ok", "reason", "files", "roots", "counts", "warnings"}, "the result", reason)) return false;
  const json::object& object = value.get_object();
  const json::value& ok = object.at("ok");
  if (!ok.is_bool()) {
    reason = "the result's ok is no boolean";
    return false;
  }
  result.ok = ok.get_bool();
  std::vector<std::string> files;
  if (!Text(object.at("reason"), "the result's reason", result.reason, reason) ||
      !Texts(object.at("files"), "files", kMaxFiles, files, reason) ||
      !Count(object.at("roots"), "the result's roots", result.roots, reason) ||
      !Texts(object.at("warnings"), "warnings", kMaxWarnings, result.warnings, reason))
    return false;
  // Exactly one of the two must hold: ok with an empty reason, or failed with a reason given.
  if (result.ok != result.reason.empty()) {
    reason = result.ok ? "a result that is ok has a reason" : "a result that failed has no reason";
    return false;
  }
  if (!result.ok && !files.empty()) {
    reason = "a result that failed has files";
    return false;
  }
  // As a failed result has no files, this also forces its roots to be 0.
  if (result.roots > files.size()) {
    reason = "the result has more roots than files";
    return false;
  }
  for (std::string& file : files) {
    if (!FileName(file)) {
      reason = "the result names a file outside its folder";
      return false;
    }
    // The names stay relative to the folder, as ResultRecord wrote them; the reader does not know
    // the folder itself.
    result.files.emplace_back(std::move(file));
  }
  const json::value& counts = object.at("counts");
  // These names must match kCounts: the loop below looks each of them up with at(), which throws
  // for a missing member.
  if (!Members(counts, {"assemblies", "parts", "instances", "components", "skippedShapes", "representations",
                        "triangles"},
               "the result's counts", reason))
    return false;
  for (const auto& [name, member] : kCounts)
    if (!Count(counts.get_object().at(name), std::string("the count of ") + name, result.counts.*member, reason))
      return false;
  return true;
}

}  // namespace

// Brings the values into the range that ReadProgress accepts: an unknown stage becomes the first
// one, a fraction of 1.7 becomes 1, and a negative, infinite or NaN fraction becomes 0.
std::string ProgressRecord(const Progress& progress) {
  const auto stage = static_cast<std::size_t>(progress.stage);
  json::object record;
  record["progress"] = {{"stage", stage < kStages.size() ? kStages[stage] : kStages[0]},
                        {"fraction", std::isfinite(progress.fraction) && progress.fraction > 0
                                         ? std::min(progress.fraction, 1.0)
                                         : 0.0}};
  return Line(record);
}

std::string ResultRecord(const Result& result, const fs::path& folder) {
  json::array files;
  // With the folder "/out", the file "/out/a/b.glb" is written as "a/b.glb". A file beside the
  // folder would get a name starting with "..", which FileName refuses on reading.
  for (const fs::path& file : result.files) files.emplace_back(file.lexically_relative(folder).string());
  json::array warnings;
  for (const std::string& warning : result.warnings) warnings.emplace_back(warning);
  json::object counts;
  for (const auto& [name, member] : kCounts) counts[name] = result.counts.*member;
  json::object record;
  record["result"] = {{"ok", result.ok},
                      {"reason", result.reason},
                      {"files", std::move(files)},
                      {"roots", result.roots},
                      {"counts", std::move(counts)},
                      {"warnings", std::move(warnings)}};
  return Line(record);
}

// Takes the stream in pieces cut anywhere; buffer_ keeps the start of a line whose newline has not
// come yet. The first failure is kept in broken_, and later calls return the same reason without
// reading more.
bool Reader::Take(std::string_view bytes, std::string& reason) {
  while (broken_.empty() && !bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t part = end == std::string_view::npos ? bytes.size() : end;
    // Tested before anything is appended, so buffer_ cannot outgrow the limit while waiting for a
    // newline. The 1 counts that newline.
    if (buffer_.size() + part + 1 > kMaxLine) {
      broken_ = "a record longer than " + std::to_string(kMaxLine) + " bytes";
      break;
    }
    if (end == std::string_view::npos) {
      buffer_.append(bytes);
      break;
    }
    std::string_view line = bytes.substr(0, end);
    // A line that lies whole within this piece is parsed where it is; only one begun in an earlier
    // piece is joined in the buffer.
    if (!buffer_.empty()) {
      buffer_.append(line);
      line = buffer_;
    }
    std::string why;
    // An empty broken_ means that all is well, so Record must give a non-empty reason whenever it
    // returns false.
    if (!Record(line, why)) broken_ = why;
    // Must come after Record, because line may be a view into this buffer.
    buffer_.clear();
    bytes.remove_prefix(end + 1);
  }
  if (!broken_.empty()) {
    reason = broken_;
    return false;
  }
  return true;
}

// To be called once the stream has ended. A last record without its newline counts as cut short
// even if its JSON is whole, and this is reported ahead of the missing result.
bool Reader::Finish(std::string& reason) {
  if (broken_.empty() && !buffer_.empty()) broken_ = "its last record is cut short";
  if (broken_.empty() && !done_) broken_ = "it ended without its result";
  if (!broken_.empty()) {
    reason = broken_;
    return false;
  }
  return true;
}

bool Reader::Record(std::string_view line, std::string& reason) {
  if (done_) {
    reason = "more after its result";
    return false;
  }
  // The 1 leaves room for the result. With a limit of 3, a fourth progress record is still read,
  // but the result after it would be the fifth and is refused.
  if (++records_ > kMaxRecords + 1) {
    reason = "more than " + std::to_string(kMaxRecords) + " progress records";
    return false;
  }
  json::parse_options options;
  // The deepest valid record needs three levels: the record, its result and a list or the counts
  // inside that.
  options.max_depth = 4;
  host::file::ExactParser parser(options);
  // The parsed tree is allocated from one block-wise resource and freed together with it, so the
  // read functions copy strings out instead of keeping references.
  parser.reset(json::make_shared_resource<json::monotonic_resource>());
  json::error_code error;
  const std::size_t stop = parser.write(line.data(), line.size(), error);
  if (error) {
    // A repeated member name also stops the parser with an error, so it is told apart here from
    // text that is not JSON.
    reason = parser.MemberNamedTwice() ? std::string("a record names a member twice")
                                       : "a record is no JSON: " + host::file::ParseFailure(line, stop, error);
    return false;
  }
  const json::value value = parser.release();
  const json::object* object = value.if_object();
  if (!object || object->size() != 1) {
    reason = "a record is no object of one member";
    return false;
  }
  if (const json::value* progress = object->if_contains("progress")) {
    Progress read;
    if (!ReadProgress(*progress, read, reason)) return false;
    // Runs inside Take, and only after the whole record was accepted. Having no callback is
    // allowed.
    if (progress_) progress_(read);
    return true;
  }
  if (const json::value* result = object->if_contains("result")) {
    Result read;
    if (!ReadResult(*result, read, reason)) return false;
    // Stored only once every check has passed, so a refused result leaves result_ untouched. From
    // here on, any further record is an error.
    result_ = std::move(read);
    done_ = true;
    return true;
  }
  reason = "a record of an unknown kind";
  return false;
}

}  // namespace vlx::import::answer
