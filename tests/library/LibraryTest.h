// What the tests of the exported functions set up alike: handles on host objects as a
// caller holds them, the root product of a document, and a fixture with the session,
// the inputs of the wrong kinds and a sentinel.
#pragma once

#include "HostControl.h"
#include "LeakCheckedTest.h"

namespace vlx::test {

// A handle on a host object (a document, product, feature, container...).
template <class T>
CATBaseUnknown_var H(T* object) {
  return CATBaseUnknown_var(object->Self());
}

// The document's first root, a product.
inline host::Product* RootOf(host::Document* document) {
  return dynamic_cast<host::Product*>(document->Roots().at(0).get());
}

// A test of the exported functions: the session, an object in no document, an object
// that is not linkable, and a sentinel that no function gives, to see an output emptied
// or left alone.
class LibraryTest : public LeakCheckedTest {
 protected:
  CATBaseUnknown_var Sentinel() const { return sentinel_.Handle(); }

  host::Session& session_ = host::CurrentSession();
  host::Ref<host::Feature> unlinked_ = host::NewUnlinkedObject();
  host::Ref<host::PlainObject> plain_ = host::NewPlainObject();
  host::Ref<host::PlainObject> sentinel_ = host::NewPlainObject("CATSentinel");
};

}  // namespace vlx::test
