// What the JSON writer and reader share: the version record's key, where they stand, and
// how they refuse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VorlixException.h"
#include "VorlixString.h"

namespace Vorlix::IO::json_detail {

using Exceptions::SerializerError;
using Exceptions::SerializerNumber;

constexpr const char* kVersionKey = "@version";

inline const char* NameOf(SerializerNumber number) {
  switch (number) {
    case Exceptions::SerializerBadInputNumber: return "SerializerBadInput";
    case Exceptions::SerializerUnknownVersionNumber: return "SerializerUnknownVersion";
    case Exceptions::SerializerTooLongNumber: return "SerializerTooLong";
    case Exceptions::SerializerTooDeepNumber: return "SerializerTooDeep";
    case Exceptions::SerializerMissingKeyNumber: return "SerializerMissingKey";
    case Exceptions::SerializerWrongTypeNumber: return "SerializerWrongType";
    case Exceptions::SerializerTooManyElementsNumber: return "SerializerTooManyElements";
    case Exceptions::SerializerBadCallNumber: return "SerializerBadCall";
    case Exceptions::SerializerBadTextNumber: return "SerializerBadText";
  }
  return "SerializerError";
}

[[noreturn]] inline void FailIn(const char* sourceFile, SerializerNumber number, unsigned int line, std::string why,
                              std::string where) {
  throw SerializerError("Serializer", NameOf(number), Exception::Error, sourceFile, line, number,
                        String(std::move(why)), String(std::move(where)), String());
}

// Where the reader or writer stands: the keys and indexes from the top scope.
struct Step {
  std::string_view key;  // empty for an element
  std::uint32_t index = 0;
};

inline std::string PathOf(const std::vector<Step>& steps) {
  std::string path;
  for (const Step& step : steps) {
    if (!path.empty()) path += '/';
    if (step.key.empty())
      path += std::to_string(step.index);
    else
      path.append(step.key);
  }
  return path.empty() ? std::string("(top)") : path;
}

}  // namespace Vorlix::IO::json_detail
