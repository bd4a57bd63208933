// What the sections' readers and writers share: where, diagnostics, the checked reader's
// and the writer's checks, and the one number writer.
#include <utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "Internal.h"

namespace vlx::host::file::detail {

// Walks from the innermost step outward, then writes the chain in reverse, so the path reads from
// the root down. The root itself, the step without an up pointer, adds nothing, hence an empty
// text for the document as a whole. A key "a", an index 3 and a key "b" give "a[3].b".
std::string Where::Text() const {
  std::vector<const Where*> chain;
  for (const Where* w = this; w->up; w = w->up) chain.push_back(w);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->index != kNoIndex) {
      text += '[' + std::to_string((*it)->index) + ']';
    } else {
      if (!text.empty()) text += '.';
      text += (*it)->key;
    }
  }
  return text;
}

// Counts the steps first: up to kSteps of them fit the fixed array and turn into text only when
// Text() is called. A deeper path is rendered at once, as it would overrun the array.
Place::Place(const Where& where) {
  for (const Where* w = &where; w->up; w = w->up) ++depth_;
  if (depth_ > kSteps) {
    text_ = where.Text();
    return;
  }
  // The walk meets the innermost step first, so the array is filled from the back; with depth 3
  // the slots are written in the order 2, 1, 0.
  std::size_t i = depth_;
  for (const Where* w = &where; w->up; w = w->up) steps_[--i] = {w->key, w->index};
}

std::string Place::Text() const {
  if (depth_ > kSteps) return text_;
  std::string text;
  for (std::size_t i = 0; i < depth_; ++i) {
    if (steps_[i].index != kNoIndex) {
      text += '[' + std::to_string(steps_[i].index) + ']';
    } else {
      if (!text.empty()) text += '.';
      text += steps_[i].key;
    }
  }
  return text;
}

// Copies unescaped runs in one piece and breaks a run only at a quote, a backslash or a control
// character. Bytes of 0x80 and above pass unchanged, so UTF-8 stays as it is; validity is not
// checked here.
void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, a platform with signed char would see UTF-8 bytes as negative and
    // escape them as control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 48;
  std::string out;
  if (text.size() <= kShown) {
    AppendQuoted(out, text);
  } else {
    // The cut applies before escaping, so the result can be longer than kShown. The dots follow
    // the closing quote and so can't be taken for part of the text.
    AppendQuoted(out, files::CutUtf8(text, kShown));  // whole characters
    out += "...";
  }
  return out;
}

std::string KindOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::Object:
      return "an object";
    case ValueKind::Array:
      return "an array";
    case ValueKind::String:
      return "a string";
    case ValueKind::Bool:
      return "true or false";
    case ValueKind::Null:
      return "null";
    default:
      return "a number";
  }
}

std::string SystemError(int error) { return std::generic_category().message(error); }

// ---- reading -------------------------------------------------------------------------------

void Refuse(const Where& where, const std::string& what) {
  const std::string at = where.Text();
  throw Refusal{at.empty() ? what : at + ": " + what};
}

void RefuseAt(const std::string& where, const std::string& what) { throw Refusal{where + ": " + what}; }

// Always throws, through Refuse; the known names are listed to help whoever edits the file by
// hand.
void Reader::RefuseUnknown(std::string_view key, std::span<const std::string_view> known, const Where& where) {
  std::string what = "unknown member " + Quoted(key);
  if (known.empty()) {
    what += " (it has no members)";
  } else {
    const char* separator = " (known: ";
    for (std::string_view name : known) what += separator + std::string(name), separator = ", ";
    what += ')';
  }
  Refuse(where, what);
}

void Reader::Count(std::size_t elements, const Where& where) {
  // Comparing with the remainder, not with a sum, keeps a huge count from overflowing. This relies
  // on elements_ never passing the limit, which holds here because it grows only after the checks.
  // With a limit of 100 and 98 counted, 2 more pass and 3 are refused.
  if (elements > limits_.maxElements - elements_)
    Refuse(where, "more elements than the limit of " + std::to_string(limits_.maxElements) + " in one file");
  if (assembly_ && elements > assembly_->maxObjects - assembly_->objects - elements_) {
    // Set before Refuse throws, since nothing after that call runs.
    assembly_->overBudget = true;
    Refuse(where, "the assembly's budget of " + std::to_string(assembly_->maxObjects) +
                      " objects (products, features, containers, replays, samples, links) is exceeded; " +
                      std::to_string(assembly_->objects) + " were read before this file");
  }
  elements_ += elements;
}

// ---- writing -------------------------------------------------------------------------------

void Writer::String(std::string_view value, const Where& where) {
  // Without limits_ nothing is checked. The string is appended even after a problem, so the caller
  // must look at problem_ before using the output.
  if (limits_ && problem_.empty()) {
    if (value.size() > limits_->maxStringBytes)
      Problem(where, "a string of " + std::to_string(value.size()) + " bytes, more than the limit of " +
                         std::to_string(limits_->maxStringBytes));
    else if (!utf8::is_valid(value.begin(), value.end()))
      Problem(where, Quoted(value) + " is no valid UTF-8");
    else if (value.find('\0') != std::string_view::npos)
      Problem(where, Quoted(value) + " holds a NUL character");
  }
  AppendQuoted(out_, value);
}

void Writer::Nest(const Where& where) {
  if (!limits_ || !problem_.empty()) return;
  // A value 63 steps below the root has depth 64 and passes a limit of 64; one step more is a
  // problem.
  std::size_t depth = 1;  // the document's own object
  for (const Where* w = &where; w->up; w = w->up) ++depth;
  if (depth > limits_->maxDepth)
    Problem(where, "nesting deeper than the limit of " + std::to_string(limits_->maxDepth));
}

// Unlike Refuse this doesn't throw: writing goes on, and only the first problem is kept.
void Writer::Problem(const Where& where, const std::string& what) {
  if (!limits_ || !problem_.empty()) return;
  const std::string at = where.Text();
  problem_ = at.empty() ? what : at + ": " + what;
}

void AppendNumber(std::string& out, double number, NumberForm form) {
  std::array<char, 32> text{};
  char* const begin = text.data();
  char* const end = text.data() + text.size();
  if (form == NumberForm::Fraction) {
    const std::string_view written(begin, static_cast<std::size_t>(std::to_chars(begin, end, number).ptr - begin));
    out += written;
    // Keeps a whole number recognisable as a fraction: 2 is written "2.0", while "0.5" and "1e+20"
    // stay as they are.
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
    return;
  }
  // Must come before the scientific form: "inf" and "nan" hold no 'e', so the exponent search
  // below would run past the end.
  if (!std::isfinite(number)) {
    out += std::isnan(number) ? "NaN" : number < 0 ? "-Infinity" : "Infinity";
    return;
  }
  constexpr double kExact = 9007199254740992.0;  // 2^53: whole numbers below are exact as integers
  // Negative zero is left out because the integer cast would lose its sign; it ends as "-0E0"
  // below.
  if (number == std::trunc(number) && std::fabs(number) < kExact && !(number == 0 && std::signbit(number))) {
    out.append(begin, std::to_chars(begin, end, static_cast<std::int64_t>(number)).ptr);
    return;
  }
  // The shortest digits in scientific form ("1.05e+01"), the exponent then written as
  // "E1": upper case, no plus sign, no leading zeros.
  const char* const last = std::to_chars(begin, end, number, std::chars_format::scientific).ptr;
  const char* exponent = std::find(static_cast<const char*>(begin), last, 'e');
  out.append(static_cast<const char*>(begin), exponent);
  out += 'E';
  ++exponent;
  if (*exponent == '-') out += *exponent;
  // The loop that follows drops leading zeros but keeps the last digit: 10.5 goes from "1.05e+01"
  // to "1.05E1", and 0.001 from "1e-03" to "1E-3".
  if (*exponent == '-' || *exponent == '+') ++exponent;
  while (exponent + 1 < last && *exponent == '0') ++exponent;
  out.append(exponent, last);
}

}  // namespace vlx::host::file::detail
