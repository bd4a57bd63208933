// Host documents: their kind test, and the lifetimes of documents and their objects.
#include <gmock/gmock.h>

#include <functional>
#include <memory>

#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

// Builds documents in the current session, takes handles to their objects, then removes the
// document or clears the session and checks what is left. The host's counts of live objects and
// live references are the measure: both must come to zero once the document and the last handle
// have gone. Raw host pointers do not keep an object past its document, so the test that looks at
// survivors holds them by CATBaseUnknown_var.
class DocumentTest : public LeakCheckedTest {};

TEST_F(DocumentTest, AnswersTheKindTestByItsClassName) {
  for (const char* className : {"CATProduct", "CATPart", "cgr", "CATSpecClip", "VLXOwnDocumentClass"}) {
    SCOPED_TRACE(className);
    host::Document* doc = host::CurrentSession().NewDocument(className, "/data/doc");
    const CATILinkableObject_var linkable(doc->Self());
    // The same questions go to the document's own base pointer and to the one got through an
    // interface handle, since the answer must not depend on which of them the caller holds.
    for (CATBaseUnknown* asked : {doc->Self(), static_cast<CATBaseUnknown*>(linkable.get())}) {
      EXPECT_STREQ(asked->IsA(), className);
      EXPECT_TRUE(asked->IsAKindOf(className));
      EXPECT_TRUE(asked->IsAKindOf("CATDocument"));
      EXPECT_TRUE(asked->IsAKindOf("CATBaseUnknown"));
      EXPECT_FALSE(asked->IsAKindOf("CATError"));
      EXPECT_FALSE(asked->IsAKindOf(nullptr));
    }
    // Asks for a class that the document is not: CATProduct when it is a CATPart, CATPart for the
    // other four. A test that said yes to every document class would fail here.
    EXPECT_FALSE(doc->IsAKindOf(std::string(className) == "CATPart" ? "CATProduct" : "CATPart"));
  }
}

TEST_F(DocumentTest, OutlivesTheHandlesOfItsObjects) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Feature* feature = doc->NewFeature("Pad.1");
  // Compared with itself later rather than with a number, so the test does not depend on how many
  // references the host holds. The handle in the inner block must give back exactly what it took.
  const ULONG held = host::RefCount(feature->Self());
  { const CATBaseUnknown_var handle(feature->Self()); }
  EXPECT_EQ(host::RefCount(feature->Self()), held) << "the document keeps its own reference";
  EXPECT_EQ(CATILinkableObject_var(feature->Self())->GetDocument(), static_cast<CATDocument*>(doc));

  // From here doc and feature point to nothing that may be used, so only the global counts are
  // read.
  host::CurrentSession().Remove(doc);
  EXPECT_EQ(host::LiveObjects(), 0);
  EXPECT_EQ(host::LiveReferences(), 0);
}

// An object of each kind that a document holds, kept past its document's end: it no
// longer gives a document, and nothing it points to has gone.
TEST_F(DocumentTest, ObjectsOutlivingTheirDocumentGiveNoDocument) {
  const struct {
    const char* name;
    // Fills a new document and returns the one object to keep. The result must be a counted
    // handle, as it alone holds the object once the session is cleared.
    std::function<CATBaseUnknown_var(host::Document&)> pick;
    std::function<void(const CATBaseUnknown_var&)> use;  // what may still be asked
  } rows[] = {
      {"feature", [](host::Document& d) { return CATBaseUnknown_var(d.NewFeature("Pad.1")->Self()); }, {}},
      {"root container", [](host::Document& d) { return CATBaseUnknown_var(d.RootContainer().Self()); }, {}},
      {"part container",
       [](host::Document& d) {
         // Must come before RootContainer is asked, because the container kept has to be the one
         // that gives a part below.
         d.MakePartContainer();
         return CATBaseUnknown_var(d.RootContainer().Self());
       },
       [](const CATBaseUnknown_var& container) {
         const CATBaseUnknown_var part = CATIPrtContainer_var(container)->GetPart();
         ASSERT_FALSE(part.IsNull());
         EXPECT_EQ(CATILinkableObject_var(part)->GetDocument(), nullptr);
       }},
      {"part", [](host::Document& d) { return CATBaseUnknown_var(d.MakePartContainer()->Self()); }, {}},
      {"root product with an instance",
       [](host::Document& d) {
         host::Product* root = d.AddRootProduct("Cell");
         root->AddInstance("Arm.1", d.NewProduct("Arm"));
         return CATBaseUnknown_var(root->Self());
       },
       [](const CATBaseUnknown_var& root) {
         // The caller owns the returned list, and its handles would keep the child alive and spoil
         // the final counts if it were not freed. Its elements count from 1, so the single child
         // is at [1].
         std::unique_ptr<CATListValCATBaseUnknown_var> children(CATIProduct_var(root)->GetChildren("CATIProduct"));
         ASSERT_EQ(children->Size(), 1);
         EXPECT_TRUE(CATIProduct_var((*children)[1])->GetFatherProduct() == CATIProduct_var(root).get());
         EXPECT_EQ(CATILinkableObject_var((*children)[1])->GetDocument(), nullptr);
       }},
      {"instance",
       [](host::Document& d) {
         host::Product* root = d.AddRootProduct("Cell");
         return CATBaseUnknown_var(root->AddInstance("Arm.1", d.NewProduct("Arm"))->Self());
       },
       [](const CATBaseUnknown_var& instance) {
         const CATIProduct_var product(instance);
         // The links differ by direction: a kept root still reaches its instance, as the row above
         // shows, but a kept instance does not keep its father.
         EXPECT_TRUE(product->GetFatherProduct().IsNull()) << "its father went with the document";
         const CATIProduct_var reference = product->GetReferenceProduct();
         ASSERT_FALSE(reference.IsNull()) << "it keeps its reference";
         EXPECT_EQ(CATILinkableObject_var(reference)->GetDocument(), nullptr);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
    CATBaseUnknown_var kept = row.pick(*doc);
    // Checked while the document lives, since the null answer after Clear proves something only if
    // there was a document before.
    ASSERT_EQ(CATILinkableObject_var(kept)->GetDocument(), static_cast<CATDocument*>(doc));

    host::CurrentSession().Clear();
    EXPECT_GT(host::LiveObjects(), 0);
    EXPECT_EQ(CATILinkableObject_var(kept)->GetDocument(), nullptr);
    // An empty std::function throws when called, hence the test. A failed ASSERT inside it leaves
    // only the lambda, so the release below still runs.
    if (row.use) row.use(kept);

    // Drops the last reference. The counts can reach zero only after this, and the next row starts
    // from there.
    kept = NULL_var;
    EXPECT_EQ(host::LiveObjects(), 0);
    EXPECT_EQ(host::LiveReferences(), 0);
  }
}

}  // namespace
}  // namespace vlx::test
