// The replays' samples as NumPy arrays: the library's walk fills the kinematics model of
// a document's assembly (as `vlxdoc kinematics` does, through the same code), and every
// track of the model is handed to Python as a read-only array that views the track's
// buffer. The arrays of one extraction share one owner of the model, their base: the
// model lives as long as any of them, whatever becomes of the session.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "Bindings.h"
#include "VLXToolkitExtraction.h"
#include "VLXToolkitFailure.h"
#include "VLXKinematicsModel.h"

namespace vlx::python {
namespace {

namespace kin = vlx::kin;

constexpr const char* kOwnerName = "vlxcommondocument.KinematicsModel";

void DeleteExtraction(PyObject* owner) {
  delete static_cast<vlxdoc::Extraction*>(PyCapsule_GetPointer(owner, kOwnerName));
}

// What an empty track's array points at: NumPy allocates an array of its own for a null
// pointer, and the array would then not view the model.
const double kNoSample = 0;

// The track's samples as an (n, 13) array of the track's buffer, owned by owner.
py::array TrackArray(const kin::Track& track, const py::capsule& owner) {
  constexpr auto kRow = static_cast<py::ssize_t>(kin::kSampleStride * sizeof(double));
  const double* data = track.Size() ? track.Data().data() : &kNoSample;
  py::array array(py::dtype::of<double>(),
                  {static_cast<py::ssize_t>(track.Size()), static_cast<py::ssize_t>(kin::kSampleStride)},
                  {kRow, static_cast<py::ssize_t>(sizeof(double))}, data, owner);
  // Read-only: the model is shared by every array of the extraction.
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

// The key of a table: (product, replay, moved). Two model products of one name (two
// documents whose roots share a part number) would give one key twice: the later ones
// get "-2", "-3", ... after the product's name, as vlxdoc's file names do.
std::tuple<std::string, std::string, std::string> UniqueKey(
    const vlxdoc::Table& table, std::set<std::tuple<std::string, std::string, std::string>>& taken) {
  auto key = std::make_tuple(table.product, table.replay, table.moved);
  for (int n = 2; !taken.insert(key).second; ++n) std::get<0>(key) = table.product + "-" + std::to_string(n);
  return key;
}

py::dict ExtractKinematics(const Document& document) {
  const CATBaseUnknown_var& handle = document.Get("extract_kinematics");
  auto extraction = std::make_unique<vlxdoc::Extraction>();
  try {
    *extraction = vlxdoc::ExtractDocument(handle, "the document", nullptr);
  } catch (const vlxdoc::CallFailure& failure) {
    ThrowIfFailed(failure.Record(), failure.Call());
    throw;
  } catch (const vlxdoc::Failure& failure) {
    throw py::value_error(failure.what());
  }
  const py::capsule owner(extraction.get(), kOwnerName, &DeleteExtraction);
  const vlxdoc::Extraction& model = *extraction.release();

  py::dict tables;
  std::set<std::tuple<std::string, std::string, std::string>> taken;
  for (const vlxdoc::Table& table : model.tables) {
    const auto [product, replay, moved] = UniqueKey(table, taken);
    tables[py::make_tuple(product, replay, moved)] = TrackArray(*table.track, owner);
  }
  return tables;
}

}  // namespace

void BindKinematics(py::module_& m) {
  m.def("extract_kinematics", &ExtractKinematics, py::arg("document"),
        R"doc(The recorded motions of the document's assembly as NumPy arrays.

Builds the kinematics model of the assembly under the document's root and lets the
library's walk (VLXTraverseAndExtractCinematicData) fill it, as `vlxdoc kinematics`
does, in the same order. One entry per replay and moved product: the key is (product,
replay, moved), the aliases that name the tables of `vlxdoc kinematics`; the value a
read-only float64 array of shape (n, 13), one row per sample: the time (s), then the 12
position values (rotation column by column, then the translation in mm), as recorded.

The arrays are no copies: each views its track's buffer in the model, which is their
base (array.base) and is freed with the last array of the extraction. They stay valid
after the document is closed and after the session is closed.

An assembly whose replays move nothing gives an empty dict. Two products of one name
(two documents whose roots share a part number) are told apart by "-2", "-3", ...
after the later ones' product name.

Raises VlxError when a library call fails (nothing is returned of a failed walk),
ValueError when the document is closed, holds no product assembly, or its walk would
take more than 10^8 steps, RuntimeError when its session is closed or the call comes
from another thread than the session's.)doc");
}

}  // namespace vlx::python
