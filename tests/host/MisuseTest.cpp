// The control surface reports misuse instead of doing nothing, and the host's own
// collections raise the host's error rather than a language exception.
#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>

#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

// An object of the host's interface that the host did not make.
class Foreign final : public CATBaseUnknown {
 public:
  // The counts are fixed because the object lives on the test's stack and must not be deleted by a
  // release.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT QueryInterface(const IID&, void** oppv) override {
    *oppv = nullptr;
    return E_NOINTERFACE;
  }
  CATBaseUnknown* GetImpl(int) override { return this; }
  int IsAKindOf(const char*) const override { return 0; }
  const char* IsA() const override { return "Foreign"; }
};

// Members are initialised in the order they are declared, and root_ and feature_ are made from
// doc_, so doc_ has to stay first. Those three are borrowed from the session's document, while
// plain_ holds its object itself.
class MisuseTest : public LeakCheckedTest {
 protected:
  host::Document* doc_ = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* root_ = doc_->AddRootProduct("Cell");
  host::Feature* feature_ = doc_->NewFeature("Pad.1");
  host::Ref<host::PlainObject> plain_ = host::NewPlainObject();
};

TEST_F(MisuseTest, ControlSurfaceRefusesWhatItCannotDo) {
  // Its slot number lies three past the slot count, so it matches no interface the host has.
  const IID unknownInterface{kInterfaceSlotCount + 3, "CATINoSuchInterface"};
  Foreign foreign;
  // The rows only store the calls; the loop below runs them. The lambdas capture by reference, so
  // unknownInterface and foreign must be declared before the table and outlive it.
  const struct {
    const char* what;
    std::function<void()> misuse;
  } rows[] = {
      {"withhold the identity", [&] { host::Withhold(feature_->Self(), IID_CATBaseUnknown); }},
      {"withhold what is not answered", [&] { host::Withhold(feature_->Self(), IID_CATIProduct); }},
      {"withhold an interface that does not exist", [&] { host::Withhold(feature_->Self(), unknownInterface); }},
      {"withhold on no host object", [&] { host::Withhold(nullptr, IID_CATIProduct); }},
      {"delegate the identity", [&] { host::Delegate(feature_->Self(), IID_CATBaseUnknown, root_->Self()); }},
      {"delegate to an object that does not answer",
       [&] { host::Delegate(feature_->Self(), IID_CATIProduct, plain_->Self()); }},
      {"delegate to itself", [&] { host::Delegate(root_->Self(), IID_CATIProduct, root_->Self()); }},
      {"delegate an interface that does not exist",
       [&] { host::Delegate(feature_->Self(), unknownInterface, root_->Self()); }},
      {"a kind its type cannot give: an error", [&] { host::AddKind(feature_->Self(), "CATError"); }},
      {"a kind its type cannot give: a product", [&] { host::AddKind(feature_->Self(), "CATIProduct"); }},
      {"a fault plan on no host object",
       [&] { host::PlanFault("CATIProduct::GetPartNumber", {host::Fault::Fail, 0, &foreign}); }},
      {"withhold on no host object", [&] { host::Withhold(&foreign, IID_CATIProduct); }},
  };
  // Several rows name root_ as a delegate, so a refusal that had already taken a reference to it
  // would show in this count.
  const ULONG rootRefs = host::RefCount(root_->Self());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_THROW(row.misuse(), std::invalid_argument);
  }
  // Nothing changed: the object still answers as before, kinds and references as they were.
  EXPECT_FALSE(CATILinkableObject_var(feature_->Self()).IsNull());
  // Still null after the refused delegations and the refused kind, each of which named CATIProduct
  // for this feature.
  EXPECT_TRUE(CATIProduct_var(feature_->Self()).IsNull());
  EXPECT_FALSE(feature_->IsAKindOf("CATError"));
  EXPECT_EQ(host::RefCount(root_->Self()), rootRefs);
}

TEST_F(MisuseTest, KindsThatTheTypeCanGiveAreAccepted) {
  host::AddKind(doc_->Self(), "CATPart");          // a document class, no interface
  host::AddKind(root_->Self(), "CATIProduct");     // an interface it implements
  const host::Ref<host::HostError> error = host::NewError("E", "m", "CATMyError");
  // The same kind is refused for a feature above: the object's type decides, not the name alone.
  host::AddKind(error->Self(), "CATError");
  EXPECT_TRUE(doc_->IsAKindOf("CATPart"));
  EXPECT_TRUE(root_->IsAKindOf("CATIProduct"));
}

TEST_F(MisuseTest, AListOutOfRangeRaisesTheHostsError) {
  CATListValCATBaseUnknown_var list;
  list.Append(CATBaseUnknown_var(feature_->Self()));
  // The const reference selects the const operator[], so both overloads are tried at each
  // position.
  const CATListValCATBaseUnknown_var& constant = list;
  // Positions count from 1, so with one element 0 and 2 are the nearest misses on either side.
  for (int position : {0, -1, 2, 1000}) {
    SCOPED_TRACE(position);
    for (const std::function<void()>& use : std::initializer_list<std::function<void()>>{
             [&] { (void)list[position]; }, [&] { (void)constant[position]; }}) {
      try {
        use();
        // Reached only when the access returned normally; without it a missing error would pass
        // unnoticed.
        ADD_FAILURE() << "nothing was raised";
      } catch (const CATRaisedObject& raised) {
        const auto* error = dynamic_cast<const CATError*>(raised.Object());
        // An assertion, since the next line would otherwise read the id through a null pointer
        // when another class was raised.
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->GetId(), "ErrorIndexOutOfRange");
      }
    }
  }
  // The eight refused accesses left the list intact, and the one valid position still gives its
  // element.
  EXPECT_TRUE(list[1] == feature_->Self());
}

}  // namespace
}  // namespace vlx::test
