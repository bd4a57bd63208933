// The arithmetic of the glTF export's placements: 4x4 affine matrices in double, a
// node's translation, rotation and scale (TRS), and a node's animation evaluated at a
// time as glTF defines it (LINEAR: translations interpolated linearly, rotations by
// spherical linear interpolation, held at the first and last key outside their times).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace vlxdoc::gltf {

// Column-major, as glTF's node.matrix: element (row r, column c) at [c * 4 + r].
using Matrix = std::array<double, 16>;
using Vector3 = std::array<double, 3>;
using Quaternion = std::array<double, 4>;  // x, y, z, w

inline constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Trs {
  Vector3 translation{0, 0, 0};
  Quaternion rotation{0, 0, 0, 1};
  Vector3 scale{1, 1, 1};
};

Matrix Multiply(const Matrix& a, const Matrix& b);
// The inverse of an affine matrix (its last row 0, 0, 0, 1); of a singular one, the
// inverse of its translation alone (its 3x3 part taken as the identity).
Matrix InverseAffine(const Matrix& m);
Matrix MatrixOf(const Trs& trs);

// A document's position (the 3x3 rotation column by column, then the translation in
// millimetres) as a matrix in metres.
Matrix MatrixOfPosition(const double* position);

// The unit quaternion of a rotation matrix's 3x3 part (taken as it is: call it with a
// rotation).
Quaternion QuaternionOf(const Matrix& m);

// m as translation, rotation and scale. When m's 3x3 part is a rotation times a scale
// along its own axes (a mirror is a negative x scale), exact is true and MatrixOf gives m
// back within the doubles' rounding; otherwise (a shear, a singular part) exact is false
// and the rotation is that of m's columns made orthonormal (Gram-Schmidt, from x), the
// scale the columns' lengths.
struct Decomposition {
  Trs trs;
  bool exact = true;
  bool scaled = false;  // a scale other than 1 (within 1e-12)
};
Decomposition Decompose(const Matrix& m);

// The sign of q chosen so that q is on the same side as previous (their dot product is
// not negative), so that interpolation takes the short way.
Quaternion SameSide(const Quaternion& q, const Quaternion& previous);
Quaternion Slerp(const Quaternion& a, const Quaternion& b, double u);

// A node's animation: its keys' times (increasing) and, at each, its translation and
// rotation. Empty: the node is not animated.
struct Channel {
  std::vector<double> times;
  std::vector<Vector3> translations;
  std::vector<Quaternion> rotations;
};

// The node's local TRS at time: rest with its translation and rotation from the channel
// when it has keys.
Trs Evaluate(const Channel& channel, const Trs& rest, double time);

}  // namespace vlxdoc::gltf
