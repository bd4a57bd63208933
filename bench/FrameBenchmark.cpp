// What the call frame costs: every exported function of the library on its success
// path, each beside its baseline BareX, the same function compiled once more with the
// frame reduced to its body (no catch, no record: bench/CMakeLists.txt), and a few on a
// failure path beside the same record made directly. Both sides of a pair run in the
// same program, their repetitions shuffled together, and count their allocations per
// call; the last lines print a table of the medians and their ratios.
//
// Before timing, each benchmark checks its premise on its own inputs: the function
// succeeds (or fails with the expected record) with the expected output, the baseline
// gives the same output (or an identical record), and both make the same host calls.
// A premise that does not hold fails the benchmark and the program. After timing, each
// checks what the timed calls gave: every call succeeded (or made the expected record),
// the host calls were the premise's for every iteration, and the last output is right.
//
// Each success pair aims at 1.10 times its baseline, in time and, where counted, in
// instructions per call: from the hardware counter where the machine has one (the
// table's i.ratio), else under callgrind through bench/instructions.sh.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AllocationCount.h"
#include "HostControl.h"
#include "Instructions.h"
#include "MedianRatioReporter.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentBare.h"
#include "VLXCommonDocumentCinematic.h"
#include "VLXCommonDocumentContainer.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXErrorKernel.h"
#include "VLXKinematicsModel.h"

namespace vlx::bench {
namespace {

namespace host = vlx::host;

// The units' paths, as the library records them.
constexpr const char* kAccessUnit = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentAccess.cpp";
constexpr const char* kStructureUnit = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentStructure.cpp";

// ---- the inputs -----------------------------------------------------------------------------

// The documents and objects of one benchmark, built before its timed loop and gone after
// it: a product document with its root product and a feature, a part document with its
// root product, its part and a feature, and an object linked to no document.
struct Scene {
  Scene() {
    host::ClearFaults();
    host::ResetCalls();
    vlx::runtime::KernelClear();
    host::Session& session = host::CurrentSession();
    session.Clear();
    product = session.NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
    productDocument = product->Self();
    rootProduct = product->Roots().at(0);
    productFeature = product->NewFeature("Constraint.1")->Self();
    part = session.NewPartDocument("Bracket", "/data/Bracket.CATPart");
    partDocument = part->Self();
    partObject = part->MakePartContainer()->Self();
    partFeature = part->NewFeature("Pad.1")->Self();
    unlinked = host::NewUnlinkedObject().Handle();
    // An assembly under the root: a component defined in the product document and an
    // instance of the part document's root; the editor shows the product document with
    // the path from its root through that instance to the part.
    auto* root = dynamic_cast<host::Product*>(rootProduct.get());
    component = root->AddInstance("Arm.1", product->NewProduct("Arm"))->Self();
    auto* partRoot = dynamic_cast<host::Product*>(part->Roots().at(0).get());
    instance = root->AddInstance("Bracket.1", partRoot)->Self();
    session.SetCurrentEditor(product, {rootProduct.get(), instance.get(), partObject.get()});
  }
  ~Scene() {
    productDocument = rootProduct = productFeature = NULL_var;
    partDocument = partObject = partFeature = unlinked = NULL_var;
    component = instance = NULL_var;
    host::CurrentSession().Clear();
    host::ResetCalls();
    vlx::runtime::KernelClear();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  host::Document* product = nullptr;
  host::Document* part = nullptr;
  CATBaseUnknown_var productDocument, rootProduct, productFeature;
  CATBaseUnknown_var partDocument, partObject, partFeature;
  CATBaseUnknown_var unlinked;
  CATBaseUnknown_var component, instance;
};

// ---- what an output must be -------------------------------------------------------------------
// Each gives an empty text when the output is as expected, else what is wrong.

// The calls whose host calls a check reads: 1 for a premise's one call, the iterations
// after a timed loop (whose calls are counted together).
long gCheckedCalls = 1;

// Whether the operation was called perCall times in each checked call.
bool CalledPerCall(const char* operation, long perCall) {
  return host::CallCount(operation) == perCall * gCheckedCalls;
}

std::string Describe(const CATBaseUnknown_var& handle) {
  return handle.IsNull() ? std::string("an empty handle") : fmt::format("a handle on a {}", handle.get()->IsA());
}

std::string ExpectBool(const char* name, bool actual, bool expected) {
  return actual == expected ? std::string() : fmt::format("{} = {}, not {}", name, actual, expected);
}

std::string ExpectHandle(const char* name, const CATBaseUnknown_var& actual, const CATBaseUnknown_var& expected) {
  return actual == expected ? std::string()
                            : fmt::format("{} = {}, not {}", name, Describe(actual), Describe(expected));
}

std::string ExpectText(const char* name, const CVlxString& actual, const char16_t* expected) {
  return actual == expected ? std::string()
                            : fmt::format("{} = \"{}\", not \"{}\"", name, actual.ToString().Str(),
                                          CVlxString(expected).ToString().Str());
}

// ---- success paths ----------------------------------------------------------------------------
// What a row's call reads and writes: its input and arguments, and its output, which is
// one of the three by the row's kind.
enum class Output { Bool, Handle, Text };

struct Slots {
  CATBaseUnknown_var in;
  bool flag = false;          // an argument
  CVlxString text;            // an argument
  bool yes = false;           // Output::Bool
  CATBaseUnknown_var handle;  // Output::Handle
  CVlxString name;            // Output::Text
};

// An object of the scene.
using Pick = CATBaseUnknown_var (*)(Scene&);

// A success path of one exported function whose output is a truth, a handle or a text:
// the call and its baseline (the same call of BareX) on the slots, the output's name and
// expected value, what spoils it (the opposite truth, the other handle, "spoilt") and
// what the scene must hold first.
struct Row {
  const char* function;
  VORLIX_ERROR (*call)(Slots&);
  VORLIX_ERROR (*bare)(Slots&);
  const char* path;
  Output kind;
  const char* output;
  Pick input = nullptr;  // null: the call takes no input
  bool flag = false;
  const char16_t* text = nullptr;  // null: the empty text
  bool yes = false;                // the expected truth
  Pick handle = nullptr;           // the expected handle; null: the empty handle
  Pick other = nullptr;            // what spoils a handle; null: the empty handle
  const char16_t* name = nullptr;  // the expected text
  void (*prepare)(Scene&) = nullptr;
};

// The function's name, its call and its baseline on the same arguments.
#define VLX_CALLS(fn, ...)                                           \
  .function = #fn, .call = [](Slots& s) { return fn(__VA_ARGS__); }, \
  .bare = [](Slots& s) { return Bare##fn(__VA_ARGS__); }

CATBaseUnknown_var ProductDocument(Scene& s) { return s.productDocument; }
CATBaseUnknown_var RootProduct(Scene& s) { return s.rootProduct; }
CATBaseUnknown_var ProductFeature(Scene& s) { return s.productFeature; }
CATBaseUnknown_var PartDocument(Scene& s) { return s.partDocument; }
CATBaseUnknown_var PartObject(Scene& s) { return s.partObject; }
CATBaseUnknown_var PartFeature(Scene& s) { return s.partFeature; }
CATBaseUnknown_var PartRoot(Scene& s) { return s.part->Roots().at(0); }
CATBaseUnknown_var Unlinked(Scene& s) { return s.unlinked; }
CATBaseUnknown_var Component(Scene& s) { return s.component; }
CATBaseUnknown_var Instance(Scene& s) { return s.instance; }

// In the order they are registered; the paths of their own (below) come between.
constexpr Row kRows[] = {
    {VLX_CALLS(VLXDocumentIsReadOnly, s.in, s.yes), .path = "read_only_document", .kind = Output::Bool,
     .output = "obIsReadOnly", .input = PartFeature, .yes = true,
     .prepare = [](Scene& s) { s.part->SetReadOnly(true); }},
    {VLX_CALLS(VLXGetDocument, s.in, s.handle, s.flag), .path = "required", .kind = Output::Handle,
     .output = "ospBaseUnknownOnDocument", .input = PartFeature, .flag = true, .handle = PartDocument,
     .other = RootProduct},
    {VLX_CALLS(VLXGetDocument, s.in, s.handle, s.flag), .path = "not_required_no_document", .kind = Output::Handle,
     .output = "ospBaseUnknownOnDocument", .input = Unlinked, .other = RootProduct},
    {VLX_CALLS(VLXIsInDoc, s.in, s.yes), .path = "feature", .kind = Output::Bool, .output = "obIsInDoc",
     .input = PartFeature, .yes = true},
    {VLX_CALLS(VLXGetDocumentDirty, s.in, s.yes), .path = "modified_document", .kind = Output::Bool,
     .output = "obIsDirty", .input = PartFeature, .yes = true, .prepare = [](Scene& s) { s.part->SetDirty(1); }},
    // (VLXSetDocumentDirty)
    {VLX_CALLS(VLXGetDocumentDisplayName, s.in, s.name), .path = "feature", .kind = Output::Text,
     .output = "oDisplayName", .input = PartFeature, .name = u"/data/Bracket.CATPart"},
    {VLX_CALLS(VLXGetDocumentStorageName, s.in, s.name), .path = "feature", .kind = Output::Text,
     .output = "oStorageName", .input = PartFeature, .name = u"/data/Bracket.CATPart"},
    {VLX_CALLS(VLXGetDocRoot2, s.in, s.handle, s.text), .path = "any_class", .kind = Output::Handle,
     .output = "ospBaseUnknown", .input = ProductDocument, .handle = RootProduct, .other = PartObject},
    {VLX_CALLS(VLXGetDocRoot2, s.in, s.handle, s.text), .path = "of_its_type", .kind = Output::Handle,
     .output = "ospBaseUnknown", .input = ProductDocument, .text = u"CATProduct", .handle = RootProduct,
     .other = PartObject},
    {VLX_CALLS(VLXGetPart, s.in, s.handle), .path = "part_document", .kind = Output::Handle,
     .output = "ospBaseUnknownOnPrtPart", .input = PartDocument, .handle = PartObject, .other = RootProduct},
    {VLX_CALLS(VLXGetDocumentRoot, s.in, s.handle), .path = "product_document", .kind = Output::Handle,
     .output = "ospBaseUnknownOnRoot", .input = ProductDocument, .handle = RootProduct, .other = PartObject},
    {VLX_CALLS(VLXGetDocumentRoot, s.in, s.handle), .path = "part_document", .kind = Output::Handle,
     .output = "ospBaseUnknownOnRoot", .input = PartDocument, .handle = PartObject, .other = RootProduct},
    {VLX_CALLS(VLXDocumentIsOfType, s.in, s.text, s.yes), .path = "of_its_type", .kind = Output::Bool,
     .output = "obIsOfType", .input = PartFeature, .text = u"CATPart", .yes = true},
    // The product document answers CATIProduct through its root product.
    {VLX_CALLS(VLXDocumentIsAProduct, s.in, s.yes), .path = "product_document", .kind = Output::Bool,
     .output = "obIsAProduct", .input = ProductFeature, .yes = true,
     .prepare = [](Scene& s) { host::Delegate(s.product->Self(), IID_CATIProduct, s.rootProduct.get()); }},
    {VLX_CALLS(VLXDocumentIsAProduct, s.in, s.yes), .path = "part_document", .kind = Output::Bool,
     .output = "obIsAProduct", .input = PartFeature, .yes = false},
    {VLX_CALLS(VLXIsAProduct, s.in, s.yes), .path = "product", .kind = Output::Bool, .output = "obIsAProduct",
     .input = RootProduct, .yes = true},
    {VLX_CALLS(VLXIsAProduct, s.in, s.yes), .path = "no_product", .kind = Output::Bool, .output = "obIsAProduct",
     .input = PartFeature, .yes = false},
    // The current editor, products and their identity.
    {VLX_CALLS(VLXGetActiveDocFromCurrentEditor, s.handle, true), .path = "part_accepted", .kind = Output::Handle,
     .output = "ospBaseUnknownOnDocument", .handle = PartDocument},
    {VLX_CALLS(VLXGetActiveDocFromCurrentEditor, s.handle, false), .path = "product", .kind = Output::Handle,
     .output = "ospBaseUnknownOnDocument", .handle = ProductDocument},
    {VLX_CALLS(VLXGetActiveProductFromCurrentEditor, s.handle, true), .path = "part_accepted", .kind = Output::Handle,
     .output = "ospProduct", .handle = PartObject},
    {VLX_CALLS(VLXGetActiveProductFromCurrentEditor, s.handle, false), .path = "product", .kind = Output::Handle,
     .output = "ospProduct", .handle = RootProduct},
    {VLX_CALLS(VLXGetTopLevelDocFromCurrentEditor, s.handle), .path = "product_document", .kind = Output::Handle,
     .output = "ospBaseUnknownOnDocument", .handle = ProductDocument},
    {VLX_CALLS(VLXGetTopLevelProductFromCurrentEditor, s.handle), .path = "product_document", .kind = Output::Handle,
     .output = "ospLinkableObjectOnProduct", .handle = RootProduct},
    {VLX_CALLS(VLXGetProduct, s.in, s.handle, false, false, false), .path = "feature_of_a_product_document",
     .kind = Output::Handle, .output = "ospProduct", .input = ProductFeature, .handle = RootProduct},
    {VLX_CALLS(VLXGetProduct, s.in, s.handle, false, true, false), .path = "reference_of_an_instance",
     .kind = Output::Handle, .output = "ospProduct", .input = Instance, .handle = PartRoot},
    // (VLXGetListSubProduct)
    {VLX_CALLS(VLXGetFatherProduct, s.in, s.handle), .path = "instance", .kind = Output::Handle,
     .output = "ospFatherProduct", .input = Instance, .handle = RootProduct},
    // (VLXGetChildrenProduct)
    {VLX_CALLS(VLXProductIsComponent, s.in, s.yes), .path = "component", .kind = Output::Bool,
     .output = "obIsComponent", .input = Component, .yes = true},
    {VLX_CALLS(VLXProductIsReference, s.in, s.yes), .path = "reference", .kind = Output::Bool,
     .output = "obIsReference", .input = RootProduct, .yes = true},
    {VLX_CALLS(VLXProductGetReferenceProduct, s.in, s.handle), .path = "instance", .kind = Output::Handle,
     .output = "ospProductReference", .input = Instance, .handle = PartRoot},
    {VLX_CALLS(VLXProductGetInstanceName, s.in, s.name), .path = "instance", .kind = Output::Text,
     .output = "oInstanceName", .input = Instance, .name = u"Bracket.1"},
    {VLX_CALLS(VLXProductPartNumber, s.in, s.name), .path = "instance", .kind = Output::Text, .output = "oPartNumber",
     .input = Instance, .name = u"Bracket"},
};

#undef VLX_CALLS

// The place of a row in the table, for the paths of their own registered between rows.
constexpr std::size_t RowOf(std::string_view function, std::string_view path) {
  std::size_t i = 0;
  while (i < std::size(kRows) && (kRows[i].function != function || kRows[i].path != path)) ++i;
  return i;
}

// Whether a row gives that member (a constant, so that it is tested once, when compiled).
template <class T>
constexpr bool Given(T* member) {
  return member != nullptr;
}

// The path of row I. The row is a constant, so that its call is a direct call of the
// function, as a path written out would make it.
template <std::size_t I>
struct TablePath {
  static constexpr const Row& kRow = kRows[I];
  static constexpr const char* kFunction = kRow.function;
  static constexpr const char* kPath = kRow.path;
  explicit TablePath(Scene& scene) {
    if constexpr (Given(kRow.prepare)) kRow.prepare(scene);
    if constexpr (Given(kRow.input)) s.in = kRow.input(scene);
    s.flag = kRow.flag;
    if constexpr (Given(kRow.text)) s.text = kRow.text;
    if constexpr (Given(kRow.handle)) expected = kRow.handle(scene);
    if constexpr (Given(kRow.other)) other = kRow.other(scene);
  }
  VORLIX_ERROR Call() { return kRow.call(s); }
  VORLIX_ERROR Bare() { return kRow.bare(s); }
  void Spoil() {
    if constexpr (kRow.kind == Output::Bool) s.yes = !kRow.yes;
    if constexpr (kRow.kind == Output::Handle) s.handle = other;
    if constexpr (kRow.kind == Output::Text) s.name = u"spoilt";
  }
  std::string Wrong() const {
    if constexpr (kRow.kind == Output::Bool) return ExpectBool(kRow.output, s.yes, kRow.yes);
    if constexpr (kRow.kind == Output::Handle) return ExpectHandle(kRow.output, s.handle, expected);
    if constexpr (kRow.kind == Output::Text) return ExpectText(kRow.output, s.name, kRow.name);
  }
  void Keep() {
    if constexpr (kRow.kind == Output::Bool) benchmark::DoNotOptimize(s.yes);
    if constexpr (kRow.kind == Output::Handle) benchmark::DoNotOptimize(s.handle);
    if constexpr (kRow.kind == Output::Text) benchmark::DoNotOptimize(s.name);
  }
  Slots s;
  CATBaseUnknown_var expected, other;
};

// ---- success paths of their own -----------------------------------------------------------------
// The same members as a row's path, for what a row cannot say.

// The document already has the state asked for: it is only asked, never set.
struct SetDocumentDirtyUnchanged {
  static constexpr const char* kFunction = "VLXSetDocumentDirty";
  static constexpr const char* kPath = "already_so";
  explicit SetDocumentDirtyUnchanged(Scene& s) : in(s.partFeature), document(s.part) {}
  VORLIX_ERROR Call() { return VLXSetDocumentDirty(in, dirty); }
  VORLIX_ERROR Bare() { return BareVLXSetDocumentDirty(in, dirty); }
  void Spoil() {}
  std::string Wrong() const {
    if (!CalledPerCall("CATDocument::SetDirty", 0)) return "a SetDirty call";
    return ExpectBool("the document's modified state", document->IsDirty() != 0, dirty);
  }
  void Keep() {}
  CATBaseUnknown_var in;
  host::Document* document;
  bool dirty = false;
};

// Each call asks for the other state, so that every call sets it.
struct SetDocumentDirtyToggled {
  static constexpr const char* kFunction = "VLXSetDocumentDirty";
  static constexpr const char* kPath = "toggled";
  explicit SetDocumentDirtyToggled(Scene& s) : in(s.partFeature), document(s.part) {}
  VORLIX_ERROR Call() {
    dirty = !dirty;
    return VLXSetDocumentDirty(in, dirty);
  }
  VORLIX_ERROR Bare() {
    dirty = !dirty;
    return BareVLXSetDocumentDirty(in, dirty);
  }
  void Spoil() { document->SetDirty(dirty ? 1 : 0); }
  std::string Wrong() const { return ExpectBool("the document's modified state", document->IsDirty() != 0, dirty); }
  void Keep() { benchmark::DoNotOptimize(dirty); }
  CATBaseUnknown_var in;
  host::Document* document;
  bool dirty = false;
};

struct ListSubProduct {
  static constexpr const char* kFunction = "VLXGetListSubProduct";
  static constexpr const char* kPath = "root_product";
  explicit ListSubProduct(Scene& s) : in(s.rootProduct) {}
  VORLIX_ERROR Call() { return Take(VLXGetListSubProduct(in, out)); }
  VORLIX_ERROR Bare() { return Take(BareVLXGetListSubProduct(in, out)); }
  void Spoil() { size = -1; }
  std::string Wrong() const {
    return size == 2 ? std::string() : fmt::format("the list held {} children, not 2", size);
  }
  void Keep() { benchmark::DoNotOptimize(out); }
  CATBaseUnknown_var in;
  CATListValCATBaseUnknown_var* out = nullptr;
  int size = -1;
  // Reads the list's size and deletes it, as its owner must.
  template <class R>
  R Take(R result) {
    size = out ? out->Size() : -1;
    delete out;
    out = nullptr;
    return result;
  }
};

struct ChildrenProduct {
  static constexpr const char* kFunction = "VLXGetChildrenProduct";
  static constexpr const char* kPath = "root_product";
  explicit ChildrenProduct(Scene& s) : in(s.rootProduct) {}
  VORLIX_ERROR Call() { return VLXGetChildrenProduct(in, out); }
  VORLIX_ERROR Bare() { return BareVLXGetChildrenProduct(in, out); }
  void Spoil() { out.assign(1, in); }
  std::string Wrong() const { return out.size() == 2 ? std::string() : fmt::format("{} children, not 2", out.size()); }
  void Keep() { benchmark::DoNotOptimize(out); }
  CATBaseUnknown_var in;
  std::vector<CATBaseUnknown_var> out;
};

// ---- applicative containers -------------------------------------------------------------------

// The plug-in's container, which the initialisation of a document looks for.
constexpr const char* kPluginContainer = "VLXSorvikCAA";
constexpr const char* kPluginContainerType = "VLXSorvikCAAContainer";

std::string ExpectObject(const char* name, const CATBaseUnknown_var& actual, const CATBaseUnknown* expected) {
  return actual.get() == expected ? std::string()
                                  : fmt::format("{} = {}, not the expected object", name, Describe(actual));
}

struct GetContainer {
  static constexpr const char* kFunction = "VLXDocumentGetContainer";
  static constexpr const char* kPath = "held_by_the_document";
  explicit GetContainer(Scene& s)
      : in(s.partFeature),
        expected(s.part->NewContainer(kPluginContainer, kPluginContainerType)),
        other(s.rootProduct) {}
  VORLIX_ERROR Call() { return VLXDocumentGetContainer(in, name, out); }
  VORLIX_ERROR Bare() { return BareVLXDocumentGetContainer(in, name, out); }
  void Spoil() { out = other; }
  std::string Wrong() const { return ExpectObject("ospBaseUnknownOnContainer", out, expected->Self()); }
  void Keep() { benchmark::DoNotOptimize(out); }
  CATBaseUnknown_var in, out;
  host::Container* expected;
  CATBaseUnknown_var other;
  CVlxString name{kPluginContainer};
};

// Each call creates the container under the same name: the one of the call before is
// taken out of the document first, through the control surface, on both sides alike.
struct CreateContainer {
  static constexpr const char* kFunction = "VLXDocumentCreateContainer";
  static constexpr const char* kPath = "name_not_held";
  explicit CreateContainer(Scene& s) : in(s.partFeature), document(s.part), other(s.rootProduct) {}
  VORLIX_ERROR Call() {
    TakeOutPrevious();
    return VLXDocumentCreateContainer(in, name, out, type);
  }
  VORLIX_ERROR Bare() {
    TakeOutPrevious();
    return BareVLXDocumentCreateContainer(in, name, out, type);
  }
  void Spoil() { out = other; }
  std::string Wrong() const {
    const host::Container* made = document->FindContainer(kName);
    if (!made) return fmt::format("the document holds no container {}", kName);
    if (made->Type() != kType) return fmt::format("the container is of type {}, not {}", made->Type(), kType);
    return ExpectObject("ospBaseUnknownOnContainer", out, made->Self());
  }
  void Keep() { benchmark::DoNotOptimize(out); }
  void TakeOutPrevious() {
    if (const host::Container* made = document->FindContainer(kName)) document->RemoveContainer(made);
  }
  static constexpr const char* kName = "Bench.Created";
  static constexpr const char* kType = "VLXBenchContainer";
  CATBaseUnknown_var in;
  host::Document* document;
  CATBaseUnknown_var other, out;
  CVlxString name{kName}, type{kType};
};

// The container exists: the look-up finds it and nothing is created.
struct GetOrCreateContainerFound {
  static constexpr const char* kFunction = "VLXDocumentGetOrCreateContainer";
  static constexpr const char* kPath = "held_by_the_document";
  explicit GetOrCreateContainerFound(Scene& s)
      : in(s.partFeature),
        expected(s.part->NewContainer(kPluginContainer, kPluginContainerType)),
        other(s.rootProduct) {}
  VORLIX_ERROR Call() { return VLXDocumentGetOrCreateContainer(in, name, out, type, created); }
  VORLIX_ERROR Bare() { return BareVLXDocumentGetOrCreateContainer(in, name, out, type, created); }
  void Spoil() {
    out = other;
    created = true;
  }
  std::string Wrong() const {
    if (std::string wrong = ExpectBool("obCreated", created, false); !wrong.empty()) return wrong;
    return ExpectObject("ospBaseUnknownOnContainer", out, expected->Self());
  }
  void Keep() {
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(created);
  }
  CATBaseUnknown_var in, out;
  host::Container* expected;
  CATBaseUnknown_var other;
  CVlxString name{kPluginContainer}, type{kPluginContainerType};
  bool created = false;
};

struct GetRootContainer {
  static constexpr const char* kFunction = "VLXDocumentGetRootContainer";
  static constexpr const char* kPath = "part_document";
  explicit GetRootContainer(Scene& s) : in(s.partDocument), expected(&s.part->RootContainer()), other(s.rootProduct) {}
  VORLIX_ERROR Call() { return VLXDocumentGetRootContainer(in, out); }
  VORLIX_ERROR Bare() { return BareVLXDocumentGetRootContainer(in, out); }
  void Spoil() { out = other; }
  std::string Wrong() const { return ExpectObject("ospBaseUnknownOnRootContainer", out, expected->Self()); }
  void Keep() { benchmark::DoNotOptimize(out); }
  CATBaseUnknown_var in, out;
  host::Container* expected;
  CATBaseUnknown_var other;
};

// Every call initialises the container once more; its count of initialisations tells.
std::string ExpectInitialisedOnce(const host::Container* container, int before) {
  const long times = container->InitCount() - before;
  return times == gCheckedCalls
             ? std::string()
             : fmt::format("the container was initialised {} times in {} calls", times, gCheckedCalls);
}

struct InitContainerOfContainer {
  static constexpr const char* kFunction = "VLXDocumentInitContainer";
  static constexpr const char* kPath = "container";
  explicit InitContainerOfContainer(Scene& s) : container(&s.part->RootContainer()), in(container->Self()) {}
  VORLIX_ERROR Call() { return VLXDocumentInitContainer(in); }
  VORLIX_ERROR Bare() { return BareVLXDocumentInitContainer(in); }
  void Spoil() { before = container->InitCount(); }
  std::string Wrong() const { return ExpectInitialisedOnce(container, before); }
  void Keep() {}
  host::Container* container;
  CATBaseUnknown_var in;
  int before = 0;
};

struct InitContainerOfDocument {
  static constexpr const char* kFunction = "VLXDocumentInitContainer";
  static constexpr const char* kPath = "document_holding_it";
  explicit InitContainerOfDocument(Scene& s)
      : container(s.part->NewContainer(kPluginContainer, kPluginContainerType)), in(s.partDocument) {}
  VORLIX_ERROR Call() { return VLXDocumentInitContainer(in, name); }
  VORLIX_ERROR Bare() { return BareVLXDocumentInitContainer(in, name); }
  void Spoil() { before = container->InitCount(); }
  std::string Wrong() const { return ExpectInitialisedOnce(container, before); }
  void Keep() {}
  host::Container* container;
  CATBaseUnknown_var in;
  CVlxString name{kPluginContainer};
  int before = 0;
};

// ---- container members and connector clean-up ------------------------------------------------

// Eight features of one type in the part document's root container.
struct ContainerListMember {
  static constexpr const char* kFunction = "VLXDocumentContainerListMember";
  static constexpr const char* kPath = "eight_members";
  explicit ContainerListMember(Scene& s) : in(s.part->RootContainer().Self()), other(s.rootProduct) {
    for (int i = 0; i < 8; ++i)
      expected.push_back(s.part->NewFeature(fmt::format("Member.{}", i), "VLXMember")->Self());
  }
  VORLIX_ERROR Call() { return VLXDocumentContainerListMember(in, type, out); }
  VORLIX_ERROR Bare() { return BareVLXDocumentContainerListMember(in, type, out); }
  void Spoil() { out.assign(1, other); }
  std::string Wrong() const {
    if (out.size() != expected.size()) return fmt::format("{} members, not {}", out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i].get() != expected[i]) return fmt::format("member {} is not the expected object", i);
    return {};
  }
  void Keep() { benchmark::DoNotOptimize(out); }
  CATBaseUnknown_var in, other;
  std::vector<CATBaseUnknown*> expected;
  std::vector<CATBaseUnknown_var> out;
  CVlxString type{u"VLXMember"};
};

struct FeatureIsAContainer {
  static constexpr const char* kFunction = "VLXDocumentFeatureIsAContainer";
  static constexpr const char* kPath = "container";
  explicit FeatureIsAContainer(Scene& s) : in(s.part->RootContainer().Self()) {}
  VORLIX_ERROR Call() { return VLXDocumentFeatureIsAContainer(in, out); }
  VORLIX_ERROR Bare() { return BareVLXDocumentFeatureIsAContainer(in, out); }
  void Spoil() { out = false; }
  std::string Wrong() const { return ExpectBool("obIsAContainer", out, true); }
  void Keep() { benchmark::DoNotOptimize(out); }
  CATBaseUnknown_var in;
  bool out = false;
};

// Four connectors of the editor's document, each in use by two features: every call
// examines them all and deletes none, so that each call finds the document as it was.
struct CleanUnusedConnectorsInUse {
  static constexpr const char* kFunction = "VLXCleanUnusedConnectors";
  static constexpr const char* kPath = "four_in_use";
  explicit CleanUnusedConnectorsInUse(Scene& s) : document(s.product) {
    document->NewContainer(kPluginContainer, kPluginContainerType);
    host::Feature* set = document->NewFeature("Connectors.1");
    host::Feature* user = document->NewFeature("Constraint.2");
    for (int i = 0; i < 4; ++i) {
      host::Feature* connector = document->NewFeature(fmt::format("Connector.{}", i + 1), "CATIConnector");
      connector->SetFather(set);
      set->LinkTo(connector);
      user->LinkTo(connector);
    }
    features = document->RootContainer().Features().Size();
  }
  VORLIX_ERROR Call() { return VLXCleanUnusedConnectors(out); }
  VORLIX_ERROR Bare() { return BareVLXCleanUnusedConnectors(out); }
  void Spoil() { out = -1; }
  std::string Wrong() const {
    if (out != 0) return fmt::format("oNbDeletedConnectors = {}, not 0", out);
    return document->RootContainer().Features().Size() == features ? std::string() : "a feature went";
  }
  void Keep() { benchmark::DoNotOptimize(out); }
  host::Document* document;
  std::size_t features = 0;
  int out = 0;
};

// ---- document lifecycle -------------------------------------------------------------------------

bool InSession(const host::Document* document) {
  for (const host::Ref<host::Document>& d : host::CurrentSession().Documents())
    if (d.get() == document) return true;
  return false;
}

// A part document saved in a folder of its own and open in the session, with the
// plug-in's container; the folder goes with it. Opening its path gives the open
// document, with no read of the file.
class SavedDocument {
 public:
  SavedDocument() {
    std::string folder = (std::filesystem::temp_directory_path() / "vlx-frame-benchmark-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
      problem_ = fmt::format("no temporary folder: {}", std::strerror(errno));
      return;
    }
    folder_ = folder;
    path_ = folder_ + "/Bench.CATPart";
    host::Session& session = host::CurrentSession();
    document_ = session.NewPartDocument("Bench", CATUnicodeString());
    container_ = document_->NewContainer(kPluginContainer, kPluginContainerType);
    if (!session.SaveFile(document_, path_)) problem_ = "the document was not saved: " + session.LastSaveDiagnostic();
  }
  ~SavedDocument() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  SavedDocument(const SavedDocument&) = delete;
  SavedDocument& operator=(const SavedDocument&) = delete;

  host::Document* Document() const noexcept { return document_; }
  host::Container* Container() const noexcept { return container_; }
  const std::string& Path() const noexcept { return path_; }
  // Why the document is not in place; empty when it is.
  const std::string& Problem() const noexcept { return problem_; }

 private:
  std::string folder_, path_, problem_;
  host::Document* document_ = nullptr;
  host::Container* container_ = nullptr;
};

// Each call makes a new document. Those of the calls before are taken out of the session
// through the control surface, kBatch calls at a time with the clock stopped, on both
// sides alike, and go with their handles: the last one's when the output is reset.
struct DocumentNew {
  static constexpr const char* kFunction = "VLXDocumentNew";
  static constexpr const char* kPath = "product";
  static constexpr std::size_t kBatch = 32;
  explicit DocumentNew(Scene& s) : other(s.rootProduct), before(host::CurrentSession().Documents().size()) {}
  VORLIX_ERROR Call() { return VLXDocumentNew(type, out); }
  VORLIX_ERROR Bare() { return BareVLXDocumentNew(type, out); }
  void Spoil() {
    TakeOutPrevious();
    out = other;
  }
  void SetUp(std::size_t) { Spoil(); }
  std::string Wrong() const {
    const auto* made = dynamic_cast<const host::Document*>(out.get());
    if (!made) return "ospDocument = " + Describe(out) + ", not a document";
    if (std::string_view(made->IsA()) != "CATProduct") return fmt::format("a document of class {}", made->IsA());
    return InSession(made) ? std::string() : "the new document is not in the session";
  }
  void Keep() { benchmark::DoNotOptimize(out); }
  // The documents made since the scene's, last first.
  void TakeOutPrevious() {
    host::Session& session = host::CurrentSession();
    while (session.Documents().size() > before) session.Remove(session.Documents().back().get());
  }
  CATBaseUnknown_var other, out;
  CVlxString type{u"Product"};
  std::size_t before;
};

// The path is open already: the host gives its document, and the plug-in's container
// is initialised.
struct DocumentOpenAlreadyOpen {
  static constexpr const char* kFunction = "VLXDocumentOpen";
  static constexpr const char* kPath = "already_open";
  explicit DocumentOpenAlreadyOpen(Scene& s) : path(saved.Path().c_str()), other(s.rootProduct) {}
  VORLIX_ERROR Call() { return VLXDocumentOpen(path, out, initContainer); }
  VORLIX_ERROR Bare() { return BareVLXDocumentOpen(path, out, initContainer); }
  void Spoil() {
    out = other;
    before = saved.Container() ? saved.Container()->InitCount() : 0;
  }
  std::string Wrong() const {
    if (!saved.Problem().empty()) return saved.Problem();
    if (std::string wrong = ExpectObject("ospDocument", out, saved.Document()->Self()); !wrong.empty()) return wrong;
    return ExpectInitialisedOnce(saved.Container(), before);
  }
  void Keep() { benchmark::DoNotOptimize(out); }
  SavedDocument saved;
  CVlxString path;
  CATBaseUnknown_var other, out;
  bool initContainer = true;
  int before = 0;
};

// A real save in place each call: the file is written anew and replaced atomically.
struct DocumentSaveInPlace {
  static constexpr const char* kFunction = "VLXDocumentSave";
  static constexpr const char* kPath = "in_place";
  explicit DocumentSaveInPlace(Scene&) : in(saved.Document() ? saved.Document()->Self() : nullptr) {}
  VORLIX_ERROR Call() { return VLXDocumentSave(in, saveAs); }
  VORLIX_ERROR Bare() { return BareVLXDocumentSave(in, saveAs); }
  void Spoil() {
    if (saved.Document()) saved.Document()->SetModified(true);
  }
  std::string Wrong() const {
    if (!saved.Problem().empty()) return saved.Problem();
    if (!CalledPerCall("CATDocumentServices::Save", 1)) return "no Save call";
    if (const std::string& why = host::CurrentSession().LastSaveDiagnostic(); !why.empty())
      return "a failed save: " + why;
    return ExpectBool("the document's modified state", saved.Document()->Modified(), false);
  }
  void Keep() {}
  SavedDocument saved;
  CATBaseUnknown_var in;
  bool saveAs = false;
};

// No document of the session is modified: nothing is written.
struct DocumentSaveAllUnmodified {
  static constexpr const char* kFunction = "VLXDocumentSaveAll";
  static constexpr const char* kPath = "nothing_modified";
  explicit DocumentSaveAllUnmodified(Scene&) {}
  VORLIX_ERROR Call() { return VLXDocumentSaveAll(); }
  VORLIX_ERROR Bare() { return BareVLXDocumentSaveAll(); }
  void Spoil() {}
  std::string Wrong() const {
    if (!CalledPerCall("CATIIniInteractiveSession::SaveAll", 1)) return "no SaveAll call";
    if (!CalledPerCall("DocumentFile::Open", 0)) return "a document was written";
    for (const host::Ref<host::Document>& d : host::CurrentSession().Documents())
      if (d->Modified()) return fmt::format("the document {} is modified", d->Storage().Bytes());
    return {};
  }
  void Keep() {}
};

// Each call takes a new document out of the session. The documents are made through the
// control surface before the calls, kBatch at a time with the clock stopped (making one
// costs ten times the call), on both sides alike; each call takes out the last made, the
// last of the session, and those taken out go at the next set-up with their handles.
struct DocumentRemove {
  static constexpr const char* kFunction = "VLXDocumentRemove";
  static constexpr const char* kPath = "open_document";
  static constexpr std::size_t kBatch = 32;
  explicit DocumentRemove(Scene&) {}
  VORLIX_ERROR Call() { return VLXDocumentRemove(Next()); }
  VORLIX_ERROR Bare() { return BareVLXDocumentRemove(Next()); }
  void Spoil() {}
  std::string Wrong() const { return InSession(made) ? "the document is still in the session" : std::string(); }
  void Keep() {}
  // The handle takes its reference on the host's own path, so that making the input
  // adds no counted call to either side.
  void SetUp(std::size_t calls) {
    inputs.clear();
    documents.clear();
    for (std::size_t i = 0; i < calls; ++i) {
      host::Document* document = host::CurrentSession().NewProductDocument("Scrap", CATUnicodeString());
      document->AddRef();
      documents.push_back(document);
      inputs.push_back(CATBaseUnknown_var::Adopt(document->Self()));
    }
    next = calls;
  }
  const CATBaseUnknown_var& Next() {
    --next;
    made = documents[next];
    return inputs[next];
  }
  std::vector<host::Document*> documents;
  std::vector<CATBaseUnknown_var> inputs;
  std::size_t next = 0;
  host::Document* made = nullptr;
};

struct ListOpenedDocument {
  static constexpr const char* kFunction = "VLXDocumentListOpenedDocument";
  static constexpr const char* kPath = "two_documents";
  explicit ListOpenedDocument(Scene& s) : first(s.productDocument), second(s.partDocument) {}
  VORLIX_ERROR Call() { return VLXDocumentListOpenedDocument(out); }
  VORLIX_ERROR Bare() { return BareVLXDocumentListOpenedDocument(out); }
  void Spoil() { out.assign(1, second); }
  std::string Wrong() const {
    if (out.size() != 2) return fmt::format("{} documents, not 2", out.size());
    if (std::string wrong = ExpectHandle("ovBaseUnknownOnDocument[0]", out[0], first); !wrong.empty()) return wrong;
    return ExpectHandle("ovBaseUnknownOnDocument[1]", out[1], second);
  }
  void Keep() { benchmark::DoNotOptimize(out); }
  CATBaseUnknown_var first, second;
  std::vector<CATBaseUnknown_var> out;
};

// The path is open already: the host shows its document in a new current editor.
struct OpenInSessionAlreadyOpen {
  static constexpr const char* kFunction = "VLXOpenInSession";
  static constexpr const char* kPath = "already_open";
  explicit OpenInSessionAlreadyOpen(Scene&) : path(saved.Path().c_str()) {}
  VORLIX_ERROR Call() { return VLXOpenInSession(path); }
  VORLIX_ERROR Bare() { return BareVLXOpenInSession(path); }
  void Spoil() { host::CurrentSession().CloseEditor(); }
  std::string Wrong() const {
    if (!saved.Problem().empty()) return saved.Problem();
    if (!CalledPerCall("CATIIniInteractiveSession::Open", 1)) return "no interactive Open call";
    const host::Editor* editor = host::CurrentSession().CurrentEditor();
    if (!editor) return "no current editor";
    return editor->EditedDocument() == saved.Document() ? std::string() : "the editor shows another document";
  }
  void Keep() {}
  SavedDocument saved;
  CVlxString path;
};

// ---- failure paths ----------------------------------------------------------------------------
// A path on which the function fails with one record of one parameter, made before any
// host call; its baseline makes that record directly with the same texts.

struct DocumentIsReadOnlyOnEmpty {
  static constexpr const char* kFunction = "VLXDocumentIsReadOnly";
  static constexpr const char* kPath = "empty_handle";
  static constexpr const char16_t* kKey = u"VLXNULLPointer";
  static constexpr const char* kFile = kAccessUnit;
  static constexpr const char16_t* kParameter = u"ispBaseUnknownOnDocument";
  explicit DocumentIsReadOnlyOnEmpty(Scene&) {}
  VORLIX_ERROR Call() { return VLXDocumentIsReadOnly(in, out); }
  CATBaseUnknown_var in;
  bool out = false;
};

struct GetDocumentDirtyOnEmpty {
  static constexpr const char* kFunction = "VLXGetDocumentDirty";
  static constexpr const char* kPath = "empty_handle";
  static constexpr const char16_t* kKey = u"VLXNULLPointer";
  static constexpr const char* kFile = kStructureUnit;
  static constexpr const char16_t* kParameter = u"ispBaseUnknownOnDocument";
  explicit GetDocumentDirtyOnEmpty(Scene&) {}
  VORLIX_ERROR Call() { return VLXGetDocumentDirty(in, out); }
  CATBaseUnknown_var in;
  bool out = false;
};

// Two frames: VLXGetDocument makes the record and VLXIsInDoc passes it up.
struct IsInDocOnEmpty {
  static constexpr const char* kFunction = "VLXIsInDoc";
  static constexpr const char* kPath = "empty_handle";
  static constexpr const char16_t* kKey = u"VLXNULLPointer";
  static constexpr const char* kFile = kStructureUnit;
  static constexpr const char16_t* kParameter = u"ispBaseUnknownOnFeature";
  explicit IsInDocOnEmpty(Scene&) {}
  VORLIX_ERROR Call() { return VLXIsInDoc(in, out); }
  CATBaseUnknown_var in;
  bool out = false;
};

template <class P>
VORLIX_ERROR RecordDirectly(int line) {
  return VLXErrorKernelAdd1(P::kKey, P::kFile, line, CVlxError::VlxSeverityError, P::kParameter);
}

// ---- premises ---------------------------------------------------------------------------------

using Counts = std::vector<std::pair<std::string, long>>;

// The host and runtime operations called since the last ResetCalls, with their counts.
Counts CallCounts() {
  Counts counts;
  for (const std::string& name : host::OperationNames())
    if (const long n = host::CallCount(name); n != 0) counts.emplace_back(name, n);
  return counts;
}

std::string Text(const Counts& counts) {
  if (counts.empty()) return "no host call";
  std::string text;
  for (const auto& [name, n] : counts) text += fmt::format("{}{} x{}", text.empty() ? "" : ", ", name, n);
  return text;
}

std::string Text(const CVlxError& record) {
  std::string parameters;
  for (const CVlxString& p : record.Parameters())
    parameters += fmt::format("{}\"{}\"", parameters.empty() ? "" : ", ", p.ToString().Str());
  return fmt::format("{} at {}:{}, severity {}, parameters ({})", record.Key().ToString().Str(), record.File(),
                     record.Line(), static_cast<int>(record.Severity()), parameters);
}

bool SameRecord(const CVlxError& a, const CVlxError& b) {
  return a.Key() == b.Key() && a.File() == b.File() && a.Line() == b.Line() && a.Severity() == b.Severity() &&
         a.Parameters() == b.Parameters();
}

// Empty when the function succeeds with the expected output and the baseline gives the
// same through the same host calls; else what went wrong.
// ---- kinematics --------------------------------------------------------------------------------
// The product document's replay moves its arm (4 samples); the maker's RobotCell follows
// the arm, with Arm as the product of its instance Arm.1. Each call's samples are dropped
// after it, outside what the check reads.

struct CinematicModel {
  explicit CinematicModel(Scene& s) : root(s.rootProduct) {
    auto* arm = dynamic_cast<host::Product*>(s.component.get());
    host::ReplayChannel* channel = s.product->AddReplay("Replay.1")->AddProductMove(arm);
    for (int k = 0; k < 4; ++k) channel->AddSample(0.25 * k, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1.0 * k, 0, 0});
    cell = system.AddProduct(u"RobotCell");
    kin::Product* armModel = system.AddProduct(u"Arm");
    armModel->AddReplay(u"Replay.1");  // the component's reference reads the cell's replays too
    cell->AddInstance(u"Arm.1", armModel);
    track = cell->AddReplay(u"Replay.1")->AddTrack(cell->AddCounterpart(u"Arm.1"));
    track->Reserve(4);
  }
  void Spoil() {
    track->Clear();
    system.ForgetLists();
  }
  std::string Wrong() const {
    if (track->Size() != 4) return fmt::format("{} samples, not 4", track->Size());
    if (!system.EveryListReleasedOnce()) return "a list not released once";
    return {};
  }
  // Counts the timed calls that did not fill the track, before it is emptied for the next.
  void Keep() {
    benchmark::DoNotOptimize(track->Data().data());
    if (track->Size() != 4 || !system.EveryListReleasedOnce()) [[unlikely]]
      ++unfilled;
    Spoil();
  }
  // After timing: the timed calls' outputs are gone, only their count of failures is left.
  std::string WrongAfterTiming() const {
    return unfilled == 0 ? std::string() : fmt::format("{} calls that did not fill the track", unfilled);
  }
  long unfilled = 0;
  CATBaseUnknown_var root;
  kin::System system;
  kin::Product* cell = nullptr;
  kin::Track* track = nullptr;
};

struct ExtractCinematicData : CinematicModel {
  static constexpr const char* kFunction = "VLXExtractCinematicData";
  static constexpr const char* kPath = "four_samples";
  explicit ExtractCinematicData(Scene& s) : CinematicModel(s) {}
  VORLIX_ERROR Call() { return VLXExtractCinematicData(root, cell); }
  VORLIX_ERROR Bare() { return BareVLXExtractCinematicData(root, cell); }
};

struct TraverseSystem : CinematicModel {
  static constexpr const char* kFunction = "VLXTraverseAndExtractCinematicData";
  static constexpr const char* kPath = "system";
  explicit TraverseSystem(Scene& s) : CinematicModel(s) {}
  VORLIX_ERROR Call() { return VLXTraverseAndExtractCinematicData(root, &system); }
  VORLIX_ERROR Bare() { return BareVLXTraverseAndExtractCinematicData(root, &system); }
};

struct TraverseProduct : CinematicModel {
  static constexpr const char* kFunction = "VLXTraverseAndExtractCinematicData";
  static constexpr const char* kPath = "product";
  explicit TraverseProduct(Scene& s) : CinematicModel(s) {}
  VORLIX_ERROR Call() {
    done.clear();
    return VLXTraverseAndExtractCinematicData(root, cell, done);
  }
  VORLIX_ERROR Bare() {
    done.clear();
    return BareVLXTraverseAndExtractCinematicData(root, cell, done);
  }
  std::set<CVlxProductItf*> done;
};

// A path whose calls each need an input made anew (SetUp(n) makes the inputs of the next
// n calls, kBatch at most): the timed loop makes them with the clock stopped, so that it
// times the calls alone.
template <class P>
constexpr bool kHasSetUp = requires(P& p) {
  p.SetUp(std::size_t{1});
  P::kBatch;
};

template <class P>
std::string SuccessPremise(P& p, Counts& perCall) {
  p.Spoil();
  if constexpr (kHasSetUp<P>) p.SetUp(1);
  host::ResetCalls();
  if (const VORLIX_ERROR result = p.Call(); !result.IsNull()) return "the call failed: " + Text(*result);
  const Counts callCounts = CallCounts();
  if (std::string wrong = p.Wrong(); !wrong.empty()) return "the call gave " + wrong;
  if (!vlx::runtime::KernelRecords().empty()) return "the call left a record in the kernel";
  p.Spoil();
  if constexpr (kHasSetUp<P>) p.SetUp(1);
  host::ResetCalls();
  if (const VORLIX_ERROR result = p.Bare(); !result.IsNull())
    return fmt::format("the baseline failed: {}", result->Key().ToString().Str());
  const Counts bareCounts = CallCounts();
  if (std::string wrong = p.Wrong(); !wrong.empty()) return "the baseline gave " + wrong;
  if (!vlx::runtime::KernelRecords().empty()) return "the baseline left a record in the kernel";
  if (callCounts != bareCounts)
    return "the host calls differ: the function makes " + Text(callCounts) + "; the baseline " + Text(bareCounts);
  perCall = callCounts;
  return {};
}

// Empty when the function fails with the expected record and the direct record is the
// same, with no host call on either side; line is then the record's line.
template <class P>
std::string FailurePremise(P& p, int& line, Counts& perCall) {
  host::ResetCalls();
  const VORLIX_ERROR result = p.Call();
  if (result.IsNull()) return "the call succeeded";
  const Counts callCounts = CallCounts();
  const CVlxError& r = *result;
  if (!(r.Key() == P::kKey) || r.File() != P::kFile || r.Severity() != CVlxError::VlxSeverityError ||
      r.Parameters() != std::vector<CVlxString>{P::kParameter} || r.Line() <= 0)
    return "the call recorded " + Text(r);
  line = r.Line();
  host::ResetCalls();
  const VORLIX_ERROR direct = RecordDirectly<P>(line);
  const Counts directCounts = CallCounts();
  if (!SameRecord(r, *direct)) return "the records differ: the call's " + Text(r) + "; the direct " + Text(*direct);
  if (callCounts != directCounts)
    return "the host calls differ: the function makes " + Text(callCounts) + "; the baseline " + Text(directCounts);
  perCall = callCounts;
  return {};
}

// ---- measuring --------------------------------------------------------------------------------

// Counts the allocations of the timed loop and reports them per iteration.
class AllocationWindow {
 public:
  AllocationWindow() noexcept : start_(Allocations()) {}
  // Leaves out the allocations from Pause to Resume (a timed loop's set-up).
  void Pause() noexcept { paused_ = Allocations(); }
  void Resume() noexcept { left_ += Allocations() - paused_; }
  void Report(benchmark::State& state) const {
    const auto made = static_cast<double>(Allocations() - start_ - left_);
    state.counters[kAllocationsCounter] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
  }

 private:
  std::uint64_t start_;
  std::uint64_t paused_ = 0;
  std::uint64_t left_ = 0;
};

// Keeps the kernel's journal short while records are made in a loop: each new record
// then pushes out the oldest, on both sides of a pair alike, rather than the journal
// growing to its bound and the cache around it.
class ShortJournal {
 public:
  static constexpr std::size_t kCapacity = 64;
  ShortJournal() : saved_(vlx::runtime::KernelCapacity()) { vlx::runtime::SetKernelCapacity(kCapacity); }
  ~ShortJournal() {
    vlx::runtime::KernelClear();
    vlx::runtime::SetKernelCapacity(saved_);
  }
  ShortJournal(const ShortJournal&) = delete;
  ShortJournal& operator=(const ShortJournal&) = delete;

 private:
  std::size_t saved_;
};

// The host calls counted since the timed loop began, against perCall for each of its
// iterations; empty when they match.
std::string WrongCallsAfterTiming(const Counts& perCall, benchmark::IterationCount iterations) {
  Counts expected = perCall;
  for (auto& [name, n] : expected) n *= static_cast<long>(iterations);
  const Counts counted = CallCounts();
  if (counted == expected) return {};
  return fmt::format("the timed calls made {}, not {} times {}", Text(counted), iterations, Text(perCall));
}

// What the timed calls gave: each succeeded, made the host calls of the premise's call,
// and the last one's output is as expected.
template <class P>
std::string WrongAfterTiming(const P& p, long failed, const Counts& perCall, benchmark::IterationCount iterations) {
  if (failed != 0) return fmt::format("{} of {} timed calls failed", failed, iterations);
  if (!vlx::runtime::KernelRecords().empty()) return "the timed calls left a record in the kernel";
  if (std::string wrong = WrongCallsAfterTiming(perCall, iterations); !wrong.empty()) return wrong;
  if constexpr (requires { p.WrongAfterTiming(); }) {
    return p.WrongAfterTiming();
  } else {
    gCheckedCalls = static_cast<long>(iterations);
    std::string wrong = p.Wrong();
    gCheckedCalls = 1;
    return wrong.empty() ? wrong : "the timed calls gave " + wrong;
  }
}

// One side of a success pair (the function, or its baseline when bare): the premise,
// the timed loop, then the check of what the loop's calls gave.
template <class P, bool kBare>
void MeasureSuccess(benchmark::State& state, const std::string& name) {
  Scene scene;
  P p(scene);
  Counts perCall;
  if (const std::string failure = SuccessPremise(p, perCall); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  p.Spoil();  // the first timed call overwrites what the premise's calls left
  host::ResetCalls();
  long failed = 0;
  AllocationWindow window;
  InstructionWindow instructions(name);
  std::size_t ready = 0;
  for (auto _ : state) {
    if constexpr (kHasSetUp<P>) {
      if (ready == 0) {
        state.PauseTiming();
        instructions.Pause();
        window.Pause();
        p.SetUp(P::kBatch);
        ready = P::kBatch;
        window.Resume();
        instructions.Resume();
        state.ResumeTiming();
      }
      --ready;
    }
    VORLIX_ERROR result = kBare ? p.Bare() : p.Call();
    benchmark::DoNotOptimize(result);
    failed += result.IsNull() ? 0 : 1;
    p.Keep();
  }
  instructions.Report(state);
  window.Report(state);
  if (const std::string wrong = WrongAfterTiming(p, failed, perCall, state.iterations()); !wrong.empty())
    state.SkipWithError(wrong.c_str());
}

// One side of a failure pair (the function, or the same record made directly): the
// premise, the timed loop, then the check that the last record is the premise's.
template <class P, bool kDirect>
void MeasureFailure(benchmark::State& state, const std::string& name) {
  Scene scene;
  P p(scene);
  const ShortJournal journal;
  int line = 0;
  Counts perCall;
  if (const std::string failure = FailurePremise(p, line, perCall); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  const VORLIX_ERROR expected = RecordDirectly<P>(line);
  host::ResetCalls();
  VORLIX_ERROR last;
  const AllocationWindow window;
  InstructionWindow instructions(name);
  for (auto _ : state) {
    last = kDirect ? RecordDirectly<P>(line) : p.Call();
    benchmark::DoNotOptimize(last);
  }
  instructions.Report(state);
  window.Report(state);
  if (last.IsNull()) return state.SkipWithError("the last timed call made no record");
  if (!SameRecord(*last, *expected))
    return state.SkipWithError(("the last timed call recorded " + Text(*last)).c_str());
  if (std::string wrong = WrongCallsAfterTiming(perCall, state.iterations()); !wrong.empty())
    state.SkipWithError(wrong.c_str());
}

// ---- the pairs --------------------------------------------------------------------------------

// The largest ratio of a function's time (and instructions) to its bare calls.
constexpr double kFrameAim = 1.10;

template <class P>
void AddSuccess(std::vector<Pair>& pairs) {
  const std::string name = fmt::format("{}/{}", P::kFunction, P::kPath);
  const Pair& pair = pairs.emplace_back(Pair{P::kFunction, P::kPath, name + "/call", name + "/bare", false, kFrameAim});
  benchmark::RegisterBenchmark(pair.call.c_str(), &MeasureSuccess<P, false>, pair.call);
  benchmark::RegisterBenchmark(pair.baseline.c_str(), &MeasureSuccess<P, true>, pair.baseline);
}

// The rows From to To (not included), in order.
template <std::size_t From, std::size_t To>
void AddRows(std::vector<Pair>& pairs) {
  static_assert(From < To && To <= std::size(kRows));
  [&]<std::size_t... I>(std::index_sequence<I...>) { (AddSuccess<TablePath<From + I>>(pairs), ...); }
  (std::make_index_sequence<To - From>());
}

// A failure path has no aim: its baseline makes one record, the call runs the whole frame.
template <class P>
void AddFailure(std::vector<Pair>& pairs) {
  const std::string name = fmt::format("{}/fails_on_{}", P::kFunction, P::kPath);
  const Pair& pair = pairs.emplace_back(Pair{P::kFunction, P::kPath, name + "/call", name + "/record", true});
  benchmark::RegisterBenchmark(pair.call.c_str(), &MeasureFailure<P, false>, pair.call);
  benchmark::RegisterBenchmark(pair.baseline.c_str(), &MeasureFailure<P, true>, pair.baseline);
}

// Every pair, each call registered next to its baseline: the order they run in when
// repetitions are not shuffled.
std::vector<Pair> RegisterPairs() {
  std::vector<Pair> pairs;
  AddRows<0, RowOf("VLXGetDocumentDisplayName", "feature")>(pairs);
  AddSuccess<SetDocumentDirtyUnchanged>(pairs);
  AddSuccess<SetDocumentDirtyToggled>(pairs);
  AddRows<RowOf("VLXGetDocumentDisplayName", "feature"), RowOf("VLXGetFatherProduct", "instance")>(pairs);
  AddSuccess<ListSubProduct>(pairs);
  AddRows<RowOf("VLXGetFatherProduct", "instance"), RowOf("VLXProductIsComponent", "component")>(pairs);
  AddSuccess<ChildrenProduct>(pairs);
  AddRows<RowOf("VLXProductIsComponent", "component"), std::size(kRows)>(pairs);
  AddSuccess<GetContainer>(pairs);
  AddSuccess<CreateContainer>(pairs);
  AddSuccess<GetOrCreateContainerFound>(pairs);
  AddSuccess<GetRootContainer>(pairs);
  AddSuccess<InitContainerOfContainer>(pairs);
  AddSuccess<InitContainerOfDocument>(pairs);
  AddSuccess<ContainerListMember>(pairs);
  AddSuccess<FeatureIsAContainer>(pairs);
  AddSuccess<CleanUnusedConnectorsInUse>(pairs);
  AddSuccess<DocumentNew>(pairs);
  AddSuccess<DocumentOpenAlreadyOpen>(pairs);
  AddSuccess<DocumentSaveInPlace>(pairs);
  AddSuccess<DocumentSaveAllUnmodified>(pairs);
  AddSuccess<DocumentRemove>(pairs);
  AddSuccess<ListOpenedDocument>(pairs);
  AddSuccess<OpenInSessionAlreadyOpen>(pairs);
  AddSuccess<ExtractCinematicData>(pairs);
  AddSuccess<TraverseSystem>(pairs);
  AddSuccess<TraverseProduct>(pairs);
  AddFailure<DocumentIsReadOnlyOnEmpty>(pairs);
  AddFailure<GetDocumentDirtyOnEmpty>(pairs);
  AddFailure<IsInDocOnEmpty>(pairs);
  return pairs;
}

// The exported functions (from the public headers, by the build) that have no success
// pair; and the pairs that name no exported function.
bool CoversEveryExportedFunction(const std::vector<Pair>& pairs) {
  std::set<std::string> exported;
  std::stringstream list(VLX_EXPORTED_FUNCTIONS);
  for (std::string name; std::getline(list, name, ',');)
    if (!name.empty()) exported.insert(name);
  std::set<std::string> measured;
  bool covered = !exported.empty();
  for (const Pair& pair : pairs) {
    if (!pair.failure) measured.insert(pair.function);
    if (exported.count(pair.function) == 0) {
      std::fprintf(stderr, "frame_benchmark: %s is no exported function\n", pair.function.c_str());
      covered = false;
    }
  }
  for (const std::string& name : exported) {
    if (measured.count(name) == 0) {
      std::fprintf(stderr, "frame_benchmark: the exported function %s has no success pair\n", name.c_str());
      covered = false;
    }
  }
  return covered;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  return vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "The frame's cost: median CPU time per call (ns) of each function and of its baseline, their ratio,\n"
      "and allocations per call; a success path's baseline makes the same host calls bare, a failure path's\n"
      "makes the same record directly.",
      &vlx::bench::CoversEveryExportedFunction);
}
