// Numbers of a JSON text that read back bit for bit. Boost.JSON's parser (1.81) rounds
// some numbers of 16 and 17 significant digits to a neighbouring double; its serializer
// writes the shortest text that reads back exactly. This reads each such number again
// from its text, correctly rounded.
#pragma once

#include <boost/json/value.hpp>
#include <string_view>

namespace vlx::host::file {

// Gives every double of value (parsed from text) the correctly rounded value of its text.
// False when the doubles of value and of text do not pair up (a text with a member named
// twice, whose earlier value the parse dropped); value is then as it was.
bool MakeDoublesPrecise(boost::json::value& value, std::string_view text, std::size_t maxDepth);

}  // namespace vlx::host::file
