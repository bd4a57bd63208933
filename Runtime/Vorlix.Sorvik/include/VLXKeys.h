// The error kernel's message keys, from the one list in VLXKeys.def: a typed constant
// per key (vlx::key::NULLPointer, ...) that carries its text, its severity and, in its
// type, how many parameters it takes; and the catalogue of all keys with their messages.
#pragma once

#include <cstddef>
#include <string_view>

#include "CVlxError.h"

namespace vlx::key {

// A key that takes Parameters parameters and always carries severity.
template <unsigned Parameters>
struct Key {
  static constexpr unsigned kParameters = Parameters;
  const char16_t* text;
  CVlxError::enumVlxErrorSeverity severity;
};

#define VLX_KEY(name, text, severity, parameters, message) \
  inline constexpr Key<parameters> name{u"" text, CVlxError::severity};
#include "VLXKeys.def"

// A key of the catalogue.
struct Entry {
  std::string_view text;
  CVlxError::enumVlxErrorSeverity severity;
  unsigned parameters;
  std::string_view message;  // {0}, {1} stand for the parameters
};

inline constexpr Entry kCatalogue[] = {
#define VLX_KEY(name, text, severity, parameters, message) {text, CVlxError::severity, parameters, message},
#include "VLXKeys.def"
};

// The entry of the key text; null when the catalogue has none.
[[nodiscard]] constexpr const Entry* Find(std::string_view text) noexcept {
  for (const Entry& entry : kCatalogue)
    if (entry.text == text) return &entry;
  return nullptr;
}

}  // namespace vlx::key
