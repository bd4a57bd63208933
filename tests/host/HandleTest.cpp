// Host handles: typed casts, reference counting, comparison and the null-handle raise.
#include <gmock/gmock.h>

#include <functional>

#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

// One document with a feature and a root product, so that the tests have two distinct objects to
// count references on and several interfaces to cast between.
class HandleTest : public LeakCheckedTest {
 protected:
  host::Document* doc_ = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Feature* feature_ = doc_->NewFeature("Pad.1");
  host::Product* product_ = doc_->AddRootProduct("Cell");
};

TEST_F(HandleTest, TypedHandleHoldsTheInterfaceOrNothing) {
  const CATBaseUnknown_var feature(feature_->Self());

  // The cast gives the object's own interface pointer, also for a secondary interface.
  EXPECT_EQ(CATILinkableObject_var(feature).get(), static_cast<CATILinkableObject*>(feature_));
  // A static_cast to a base adjusts the address where the base is not the first one. Equality
  // therefore shows that the handle holds the pointer of that interface, not just the address of
  // the object.
  EXPECT_EQ(CATILinkableObject_var(doc_->Self()).get(), static_cast<CATILinkableObject*>(doc_));
  EXPECT_EQ(CATIProduct_var(product_->Self()).get(), static_cast<CATIProduct*>(product_));
  // From a typed handle of another interface of the same object.
  const CATILinkableObject_var docLinkable(doc_->Self());
  EXPECT_EQ(CATIDocRoots_var{docLinkable}.get(), static_cast<CATIDocRoots*>(doc_));
  EXPECT_EQ(CATILinkableObject_var(feature)->GetDocument(), static_cast<CATDocument*>(doc_));

  // Absent interfaces, and no object at all.
  host::Ref<host::PlainObject> plain = host::NewPlainObject();
  // Building a handle from an object without the interface, or from null, does not raise. It gives
  // an empty handle, and the error comes when that handle is used.
  EXPECT_TRUE(CATIProduct_var(feature).IsNull());
  EXPECT_TRUE(CATILinkableObject_var(plain.Handle()).IsNull());
  EXPECT_TRUE(CATIPrtContainer_var(doc_->RootContainer().Self()).IsNull());  // no part container
  EXPECT_TRUE(CATILinkableObject_var(CATBaseUnknown_var()).IsNull());
  EXPECT_TRUE(CATILinkableObject_var(static_cast<CATBaseUnknown*>(nullptr)).IsNull());

  // A withheld interface is absent from then on; the object's other interfaces still answer.
  const CATILinkableObject_var before(product_->Self());
  // The order matters: before is taken while the interface still answers, and Withhold affects the
  // casts made after it.
  host::Withhold(product_->Self(), IID_CATILinkableObject);
  EXPECT_TRUE(CATILinkableObject_var(product_->Self()).IsNull());
  EXPECT_FALSE(CATIProduct_var(product_->Self()).IsNull());
  EXPECT_FALSE(before.IsNull()) << "a handle taken before keeps its interface";
}

TEST_F(HandleTest, EveryHandleHoldsExactlyOneReference) {
  CATBaseUnknown* p = feature_->Self();
  CATBaseUnknown* q = product_->Self();
  // The counts are compared with these starting values, so the test does not depend on how many
  // references the document itself keeps.
  const ULONG base = host::RefCount(p);  // the document's own
  const ULONG baseQ = host::RefCount(q);
  // Counts the live references of the whole host, which would also show one left on an object
  // other than p and q.
  const long references = host::LiveReferences();
  {
    CATBaseUnknown_var a(p);
    EXPECT_EQ(host::RefCount(p), base + 1) << "built from a pointer";
    CATBaseUnknown_var b(a);
    EXPECT_EQ(host::RefCount(p), base + 2) << "copied";
    const CATILinkableObject_var typed(a);
    EXPECT_EQ(host::RefCount(p), base + 3) << "cast";
    // The reference passes from b to c, so the count stays at three: a, typed and c.
    CATBaseUnknown_var c(std::move(b));
    EXPECT_EQ(host::RefCount(p), base + 3) << "moved";
    EXPECT_TRUE(b.IsNull());  // NOLINT(bugprone-use-after-move): moved-from handles are empty

    const CATBaseUnknown_var& alias = a;
    // Self-assignment neither adds nor drops a reference. The same holds below for another handle
    // of the same object, where the old reference and the new one cancel out.
    a = alias;
    EXPECT_EQ(host::RefCount(p), base + 3) << "assigned itself";
    a = c;
    EXPECT_EQ(host::RefCount(p), base + 3) << "assigned a handle of the same object";
    a = CATBaseUnknown_var(p);
    EXPECT_EQ(host::RefCount(p), base + 3) << "assigned a temporary of the same object";
    // Now typed and c are left on p, hence base + 2, while q gains the one held by a.
    a = q;
    EXPECT_EQ(host::RefCount(p), base + 2) << "assigned another object: this one released";
    EXPECT_EQ(host::RefCount(q), baseQ + 1);
    a = NULL_var;
    EXPECT_EQ(host::RefCount(q), baseQ) << "assigned the empty handle";
    EXPECT_TRUE(a.IsNull());
    a = CATBaseUnknown_var();
    EXPECT_TRUE(a.IsNull()) << "empty assigned to empty";

    // Detach gives up the pointer without releasing it and Adopt takes it without adding a
    // reference. The two belong together: a detached pointer that nobody adopts or releases would
    // leak.
    CATBaseUnknown_var adopted = CATBaseUnknown_var::Adopt(c.Detach());
    EXPECT_EQ(host::RefCount(p), base + 2) << "detached and adopted: the reference travels";
    EXPECT_TRUE(c.IsNull());
    EXPECT_TRUE(adopted == p);
  }
  // The handles of the block are gone, so both counts are back at their start.
  EXPECT_EQ(host::RefCount(p), base);
  EXPECT_EQ(host::RefCount(q), baseQ);
  EXPECT_EQ(host::LiveReferences(), references);
}

TEST_F(HandleTest, ComparesWithARawPointer) {
  CATBaseUnknown* p = feature_->Self();
  const CATBaseUnknown_var handle(p);
  EXPECT_TRUE(handle == p);
  // The raw pointer may stand on either side of the comparison.
  EXPECT_TRUE(p == handle);
  EXPECT_FALSE(handle == product_->Self());
  EXPECT_TRUE(handle != product_->Self());
  EXPECT_FALSE(handle == nullptr);
  EXPECT_TRUE(CATBaseUnknown_var() == nullptr);
  EXPECT_TRUE(handle == CATBaseUnknown_var(p));
  EXPECT_TRUE(CATIProduct_var(product_->Self()) == static_cast<CATIProduct*>(product_));
}

TEST_F(HandleTest, UsingAnEmptyHandleRaisesTheNullHandleError) {
  // Each use is wrapped in a function, so that it raises inside the try block below and not while
  // the table is built.
  const struct {
    const char* name;
    std::function<void()> use;
  } uses[] = {
      {"empty handle", [] { (void)CATBaseUnknown_var()->IsA(); }},
      {"NULL_var", [] { (void)NULL_var->IsA(); }},
      {"empty typed handle", [] { (void)CATILinkableObject_var()->GetDocument(); }},
      {"cast to an absent interface",
       [] { (void)CATIProduct_var(host::NewPlainObject().Handle())->GetPartNumber(); }},
      {"ThrowErrorNullVar", [] { CATBaseUnknown_var::ThrowErrorNullVar(); }},
  };
  for (const auto& u : uses) {
    SCOPED_TRACE(u.name);
    // The raised object itself is examined, which EXPECT_THROW would not allow. A use that raises
    // nothing reaches ADD_FAILURE, and the loop goes on with the next row.
    try {
      u.use();
      ADD_FAILURE() << "nothing was raised";
    } catch (const CATRaisedObject& raised) {
      ASSERT_NE(raised.Object(), nullptr);
      // The kind is checked twice, through the host's own type query and through a C++ cast, as
      // calling code may rely on either.
      EXPECT_TRUE(raised.Object()->IsAKindOf(CATError::ClassName()));
      const auto* error = dynamic_cast<const CATError*>(raised.Object());
      ASSERT_NE(error, nullptr);
      EXPECT_STREQ(error->GetId(), "ErrorNullVar");
    }
  }
}

}  // namespace
}  // namespace vlx::test
