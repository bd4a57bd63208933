// Texts of the file and of Open CASCADE as the import's reasons and warnings show them.
#pragma once

#include <string>

namespace vlx::import {

// A name for a reason: quoted, control characters as '?', cut short at a whole character.
std::string Quoted(const std::string& text);

// Text of the file or of Open CASCADE for a message: printable ASCII only, cut short.
std::string Printable(const char* text);

}  // namespace vlx::import
