// Writing a file so that it is either there whole or as it was.
#pragma once

#include <string>
#include <string_view>

namespace vlxdoc {

// Writes bytes to path through a temporary file in the same folder, synced, then renamed
// over path. False, with the reason in diagnostic, when a step fails: path is then as it
// was and no temporary file is left behind. A new file gets the usual mode (0666 less
// the umask); a file replaced keeps its mode.
bool WriteAtomically(const std::string& path, std::string_view bytes, std::string& diagnostic);

}  // namespace vlxdoc
