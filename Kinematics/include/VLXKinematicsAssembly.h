// The kinematics model of an opened host assembly, as the plug-in builds it before it
// extracts the assembly's replays.
//
// One model product per reference product reached from the root (named by its part
// number), one model instance per child whose reference is loaded (named by its
// instance name, referring to the model product of the child's reference). A reference
// product that is its document's root also gets that document's replays: one model
// replay per host replay (by the replay's alias), and for every product-move channel a
// counterpart of the moved product (by the moved product's alias, see HostReplay.h) with
// a track in that replay. A component's reference gets its document's replays without
// counterparts: the host reads them for it, but its samples are its father's. The host is read through its control surface: nothing is
// counted or faulted.
#pragma once

#include <memory>

#include "HostProduct.h"
#include "VLXKinematicsModel.h"

namespace vlx::kin {

struct AssemblyModel {
  std::unique_ptr<System> system;
  Product* root = nullptr;  // the root's model product
};

// Throws std::invalid_argument when root is no reference product.
AssemblyModel ModelOfAssembly(const host::Product& root);

}  // namespace vlx::kin
