/*
 * Converts between 4x4 affine matrices and separate translation, rotation and scale, and samples
 * keyframed motion at a given time. Decompose takes a matrix apart through Orthonormal and
 * QuaternionOf, MatrixOf puts the parts together again, and Evaluate blends two neighbouring keys,
 * with Slerp for the rotation. Quaternions are held as x, y, z, w. The functions share no mutable
 * state, so they can be called in any order.
 */
#include "VLXToolkitGltfPose.h"

#include <algorithm>
#include <cmath>

namespace vlxdoc::gltf {
namespace {

// Storage is column by column: row 0 of column 3, the x of the translation, is element 12.
double& At(Matrix& m, int row, int column) { return m[static_cast<std::size_t>(column * 4 + row)]; }
double At(const Matrix& m, int row, int column) { return m[static_cast<std::size_t>(column * 4 + row)]; }

Vector3 Column(const Matrix& m, int c) { return {At(m, 0, c), At(m, 1, c), At(m, 2, c)}; }
double Dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vector3 Scaled(const Vector3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vector3 Minus(const Vector3& a, const Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Length(const Vector3& a) { return std::sqrt(Dot(a, a)); }

Quaternion Normalised(const Quaternion& q) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Written as a negation so that a NaN length gives the identity rotation too, not only a zero
  // one.
  if (!(n > 0)) return {0, 0, 0, 1};
  return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// Columns made orthonormal from x (the least that Gram-Schmidt keeps), right-handed.
void Orthonormal(Vector3& x, Vector3& y, Vector3& z) {
  const double lx = Length(x);
  x = lx > 0 ? Scaled(x, 1 / lx) : Vector3{1, 0, 0};
  y = Minus(y, Scaled(x, Dot(x, y)));
  double ly = Length(y);
  if (!(ly > 1e-300)) {
    // y lies along x: any direction across it.
    y = std::fabs(x[0]) < 0.9 ? Cross(x, Vector3{1, 0, 0}) : Cross(x, Vector3{0, 1, 0});
    ly = Length(y);
  }
  y = Scaled(y, 1 / ly);
  // The z passed in is never read. Right-handedness comes from this product alone, so a caller
  // must take out any mirroring first.
  z = Cross(x, y);
}

}  // namespace

// The product applies b first and then a to a column vector.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += At(a, r, k) * At(b, k, c);
      At(m, r, c) = sum;
    }
  return m;
}

// Takes the bottom row to be 0, 0, 0, 1 and inverts the upper 3x3 by cofactors. Scale 2 with
// translation 6 along x gives scale 0.5 and translation -3.
Matrix InverseAffine(const Matrix& m) {
  const double a = At(m, 0, 0), b = At(m, 0, 1), c = At(m, 0, 2);
  const double d = At(m, 1, 0), e = At(m, 1, 1), f = At(m, 1, 2);
  const double g = At(m, 2, 0), h = At(m, 2, 1), i = At(m, 2, 2);
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  Matrix inverse = kIdentity;
  // With a zero or non-finite determinant the 3x3 part stays the identity, so the result only
  // undoes the translation.
  if (det != 0 && std::isfinite(det)) {
    const double s = 1 / det;
    At(inverse, 0, 0) = (e * i - f * h) * s;
    At(inverse, 0, 1) = (c * h - b * i) * s;
    At(inverse, 0, 2) = (b * f - c * e) * s;
    At(inverse, 1, 0) = (f * g - d * i) * s;
    At(inverse, 1, 1) = (a * i - c * g) * s;
    At(inverse, 1, 2) = (c * d - a * f) * s;
    At(inverse, 2, 0) = (d * h - e * g) * s;
    At(inverse, 2, 1) = (b * g - a * h) * s;
    At(inverse, 2, 2) = (a * e - b * d) * s;
  }
  for (int r = 0; r < 3; ++r)
    At(inverse, r, 3) =
        -(At(inverse, r, 0) * At(m, 0, 3) + At(inverse, r, 1) * At(m, 1, 3) + At(inverse, r, 2) * At(m, 2, 3));
  return inverse;
}

// Scale multiplies the columns, so it acts before the rotation, and the translation comes last.
// The rotation must be of unit length, since it is not normalised here.
Matrix MatrixOf(const Trs& trs) {
  const auto [x, y, z, w] = trs.rotation;
  Matrix m = kIdentity;
  const double rotation[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                                 {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                                 {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) At(m, r, c) = rotation[r][c] * trs.scale[static_cast<std::size_t>(c)];
    At(m, r, 3) = trs.translation[static_cast<std::size_t>(r)];
  }
  return m;
}

// Reads twelve doubles: three columns of the 3x3 part, then the translation, which is multiplied
// by 1e-3, so 1500 becomes 1.5.
Matrix MatrixOfPosition(const double* position) {
  Matrix m = kIdentity;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) At(m, r, c) = position[c * 3 + r];
  for (int r = 0; r < 3; ++r) At(m, r, 3) = position[9 + r] * 1e-3;
  return m;
}

// Expects a pure rotation without scale or mirroring. The branch is chosen so that s, which
// divides the other terms, stays well away from zero. A half turn about x has the diagonal 1, -1,
// -1: the trace is -1, the second branch gives s = 4 and the result is 1, 0, 0, 0.
Quaternion QuaternionOf(const Matrix& m) {
  const double m00 = At(m, 0, 0), m11 = At(m, 1, 1), m22 = At(m, 2, 2);
  const double trace = m00 + m11 + m22;
  Quaternion q;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q = {(At(m, 2, 1) - At(m, 1, 2)) / s, (At(m, 0, 2) - At(m, 2, 0)) / s, (At(m, 1, 0) - At(m, 0, 1)) / s, s / 4};
  } else if (m00 > m11 && m00 > m22) {
    const double s = std::sqrt(1 + m00 - m11 - m22) * 2;
    q = {s / 4, (At(m, 0, 1) + At(m, 1, 0)) / s, (At(m, 0, 2) + At(m, 2, 0)) / s, (At(m, 2, 1) - At(m, 1, 2)) / s};
  } else if (m11 > m22) {
    const double s = std::sqrt(1 + m11 - m00 - m22) * 2;
    q = {(At(m, 0, 1) + At(m, 1, 0)) / s, s / 4, (At(m, 1, 2) + At(m, 2, 1)) / s, (At(m, 0, 2) - At(m, 2, 0)) / s};
  } else {
    const double s = std::sqrt(1 + m22 - m00 - m11) * 2;
    q = {(At(m, 0, 2) + At(m, 2, 0)) / s, (At(m, 1, 2) + At(m, 2, 1)) / s, s / 4, (At(m, 1, 0) - At(m, 0, 1)) / s};
  }
  return Normalised(q);
}

Decomposition Decompose(const Matrix& m) {
  Decomposition result;
  result.trs.translation = {At(m, 0, 3), At(m, 1, 3), At(m, 2, 3)};
  Vector3 x = Column(m, 0), y = Column(m, 1), z = Column(m, 2);
  Vector3 scale{Length(x), Length(y), Length(z)};
  constexpr double kSquare = 1e-9;  // the most that two unit columns' dot product may be off zero
  if (scale[0] > 1e-300 && scale[1] > 1e-300 && scale[2] > 1e-300) {
    const Vector3 ux = Scaled(x, 1 / scale[0]), uy = Scaled(y, 1 / scale[1]), uz = Scaled(z, 1 / scale[2]);
    // Columns that are not square to each other mean shear, which translation, rotation and scale
    // cannot hold; the result is then only an approximation.
    result.exact =
        std::fabs(Dot(ux, uy)) < kSquare && std::fabs(Dot(ux, uz)) < kSquare && std::fabs(Dot(uy, uz)) < kSquare;
    // A quaternion cannot hold a mirroring, so it goes into the sign of the x scale, whichever
    // axis was mirrored. The diagonal 1, -1, 1 becomes scale -1, 1, 1 with a half turn about z.
    if (Dot(Cross(ux, uy), uz) < 0) {
      scale[0] = -scale[0];
      x = Scaled(x, -1);
    }
  } else {
    result.exact = false;
  }
  Orthonormal(x, y, z);
  Matrix rotation = kIdentity;
  for (int r = 0; r < 3; ++r) {
    At(rotation, r, 0) = x[static_cast<std::size_t>(r)];
    At(rotation, r, 1) = y[static_cast<std::size_t>(r)];
    At(rotation, r, 2) = z[static_cast<std::size_t>(r)];
  }
  result.trs.rotation = QuaternionOf(rotation);
  result.trs.scale = scale;
  // A scale within 1e-12 of one is rounding and is set to exactly one. A mirrored matrix counts as
  // scaled, since -1 is 2 away from 1.
  result.scaled = std::any_of(scale.begin(), scale.end(), [](double s) { return std::fabs(s - 1) > 1e-12; });
  if (!result.scaled) result.trs.scale = {1, 1, 1};
  return result;
}

// q and -q are the same rotation; the sign nearer to the previous one makes a blend between them
// take the shorter way.
Quaternion SameSide(const Quaternion& q, const Quaternion& previous) {
  const double dot = q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3];
  return dot < 0 ? Quaternion{-q[0], -q[1], -q[2], -q[3]} : q;
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b0, double u) {
  Quaternion b = SameSide(b0, a);
  // Rounding can lift the product of two unit quaternions just above 1, where acos would return
  // NaN.
  const double dot = std::min(1.0, a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
  // For nearly equal rotations the sine below goes to zero, so a straight blend is used instead of
  // dividing by it.
  if (dot > 1 - 1e-12) {
    return Normalised(
        {a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1]), a[2] + u * (b[2] - a[2]), a[3] + u * (b[3] - a[3])});
  }
  const double theta = std::acos(dot), sine = std::sin(theta);
  const double wa = std::sin((1 - u) * theta) / sine, wb = std::sin(u * theta) / sine;
  return Normalised({wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]});
}

// Outside the keys the first or last pose is held, and the scale is taken from rest throughout.
// The times must ascend, with one translation and one rotation for each.
Trs Evaluate(const Channel& channel, const Trs& rest, double time) {
  if (channel.times.empty()) return rest;
  Trs trs = rest;
  const std::vector<double>& times = channel.times;
  if (time <= times.front()) {
    trs.translation = channel.translations.front();
    trs.rotation = channel.rotations.front();
    return trs;
  }
  if (time >= times.back()) {
    trs.translation = channel.translations.back();
    trs.rotation = channel.rotations.back();
    return trs;
  }
  // Finds the last key at or before time. For a time strictly between the first and last key, k +
  // 1 exists and has a later time, so the division is never by zero even with repeated keys: times
  // 0, 1, 1, 2 at time 1 give k = 2 and u = 0.
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
  const double u = (time - times[k]) / (times[k + 1] - times[k]);
  for (std::size_t i = 0; i < 3; ++i)
    trs.translation[i] = channel.translations[k][i] + u * (channel.translations[k + 1][i] - channel.translations[k][i]);
  trs.rotation = Slerp(channel.rotations[k], channel.rotations[k + 1], u);
  return trs;
}

}  // namespace vlxdoc::gltf
