// The core library's exception: what went wrong (category and name), how badly, where
// it was raised (source file and line), a number and three texts of detail.
#pragma once

#include <exception>

#include "VorlixString.h"

namespace Vorlix {

class Exception : public std::exception {
 public:
  enum Severity : int { Error = 0, Warning = 1 };

  Exception(const char* category, const char* name, Severity severity, const char* file, unsigned int line,
            unsigned int number, String text1, String text2, String text3);

  const String& Category() const noexcept { return category_; }
  const String& Name() const noexcept { return name_; }
  Severity GetSeverity() const noexcept { return severity_; }
  const String& File() const noexcept { return file_; }
  unsigned int Line() const noexcept { return line_; }
  unsigned int Number() const noexcept { return number_; }
  const String& Text1() const noexcept { return text1_; }
  const String& Text2() const noexcept { return text2_; }
  const String& Text3() const noexcept { return text3_; }

  // One line for a person: "Category/Name (error 2) at file:line: text1; text2",
  // leaving out the texts that are empty.
  const String& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.Ptr(); }

 private:
  String category_;
  String name_;
  Severity severity_;
  String file_;
  unsigned int line_;
  unsigned int number_;
  String text1_;
  String text2_;
  String text3_;
  String message_;
};

namespace Exceptions {

// A serialized object records a version that its class cannot read.
class SerializerUnknownVersion : public Exception {
 public:
  using Exception::Exception;
};

// The numbers that serializer exceptions carry, one per rule.
enum SerializerNumber : unsigned int {
  SerializerBadInputNumber = 1,        // the input is no JSON text
  SerializerUnknownVersionNumber = 2,  // a recorded version that the class cannot read
  SerializerTooLongNumber = 3,         // a text longer than its limit
  SerializerTooDeepNumber = 4,         // nesting deeper than its limit
  SerializerMissingKeyNumber = 5,      // a scope or array that is not there
  SerializerWrongTypeNumber = 6,       // an entry of another kind than asked for
  SerializerTooManyElementsNumber = 7, // more array elements than the limit
  SerializerBadCallNumber = 8,         // a call out of order or with a null key
  SerializerBadTextNumber = 9,         // a text to write that is not valid UTF-8
};

// A serializer refused its input or a call. Its name tells which rule
// ("SerializerMissingKey", ...), its number the same as a SerializerNumber, its first
// text why and its second where (the keys and indexes from the top, "A/List/3").
class SerializerError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace Exceptions
}  // namespace Vorlix
