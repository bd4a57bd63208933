/*
 * Composes the whole message once, in the constructor, from the stored category, name, severity,
 * number, place and texts. Message() and what() then only hand out the finished string.
 */
#include "VorlixException.h"

#include <fmt/format.h>

#include <utility>

namespace Vorlix {
namespace {

const char* SeverityText(Exception::Severity severity) {
  switch (severity) {
    case Exception::Error: return "error";
    case Exception::Warning: return "warning";
  }
  // Reached by a value outside the two enumerators, which a cast from int can give.
  return "severity";
}

}  // namespace

Exception::Exception(const char* category, const char* name, Severity severity, const char* file,
                     unsigned int line, unsigned int number, String text1, String text2, String text3)
    : category_(category),
      name_(name),
      severity_(severity),
      file_(file),
      line_(line),
      number_(number),
      text1_(std::move(text1)),
      text2_(std::move(text2)),
      text3_(std::move(text3)) {
  std::string message = fmt::format("{}/{} ({} {}) at {}:{}", category_.Str(), name_.Str(),
                                    SeverityText(severity_), number_, file_.Str(), line_);
  // Changes only after a text has been written: "a", "" and "b" give ": a; b".
  const char* separator = ": ";
  for (const String* text : {&text1_, &text2_, &text3_}) {
    if (text->Length() == 0) continue;
    message += separator;
    message += text->Str();
    separator = "; ";
  }
  message_ = String(std::move(message));
}

}  // namespace Vorlix
