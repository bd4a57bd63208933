// What the library's own files share.
#pragma once

#include <string>

namespace vlx::shapes::detail {

// How far a normal's length may be from 1 (glTF viewers and the format's validator take
// a little more).
inline constexpr double kUnitTolerance = 0.005;

// A float as a double, said out loud (the warnings ask for it).
constexpr double Wide(float value) noexcept { return static_cast<double>(value); }

// A number as a reason shows it: up to nine digits, NaN and infinities by name.
std::string Number(double value);

}  // namespace vlx::shapes::detail

namespace vlx::shapes {
using detail::kUnitTolerance;
// The most sides a generated cylinder has.
inline constexpr int kMaxSegments = 4096;
}  // namespace vlx::shapes
