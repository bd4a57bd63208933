// The assembly as the STEP reader's child process hands it to the parent, and the
// progress it reports on the way. The parent trusts nothing of a message: every count,
// length and index is bounded by what the message holds, and the references' graph must
// be free of cycles and at most kMaxNesting deep.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Assembly.h"

namespace vlx::import {

// The longest text (a name, a warning) a message holds.
inline constexpr std::size_t kMaxText = std::size_t{1} << 20;

std::string EncodeAssembly(const Assembly& assembly);
// False with the reason when message is no well-formed assembly; assembly is then empty.
bool DecodeAssembly(std::string_view message, Assembly& assembly, std::string& reason);

std::string EncodeProgress(const Progress& progress);
bool DecodeProgress(std::string_view message, Progress& progress, std::string& reason);

}  // namespace vlx::import
