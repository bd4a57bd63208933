/*
 * Supplies a sweep with its two halves: a table of calls that each own their outputs and return
 * only the error record, and a builder that fills the current host session and hands back one
 * labelled handle per kind of input. Both halves meet in that session: rows that ignore their
 * handle work on the editor, the open documents or a fixed path, so NewInputs has to run before
 * them. Rows that save, create, clean up or remove change the session for the rows after them
 * unless the caller builds new inputs. The maker's model and the file that is no document are made
 * on first use and kept between calls.
 */
#include "SweepCalls.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "HostControl.h"
#include "TemporaryFolder.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentCinematic.h"
#include "VLXCommonDocumentContainer.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXKinematicsModel.h"

namespace vlx::test {
namespace {

// The storage name of the inputs' product document: opening it gives that document.
constexpr char16_t kProductPath[] = u"/data/RobotCell.CATProduct";

// A file that can be read and written but is no document, made by NewInputs in a folder
// removed when the program ends.
const std::string& NoDocumentFile() {
  // Both statics are built at the first call and destroyed in reverse order, so the path is gone
  // before the folder is. The reference returned therefore stays good until the program ends.
  static const TemporaryFolder folder("vlx_sweep_no_document");
  static const std::string path = (folder / "no_document").string();
  return path;
}

// The document's handle is local and is released on return. The caller gets the record alone, and
// an opened document lives on only if the session holds it.
VORLIX_ERROR Open(const CVlxString& path, bool initContainer) {
  CATBaseUnknown_var document;
  return VLXDocumentOpen(path, document, initContainer);
}

// The maker's model of the inputs' assembly: RobotCell with its arm, whose replay moves
// the arm. Its lists and samples are dropped at every call.
kin::System& CellModel() {
  // The initialiser runs once. If it throws, the static stays unset and the next call tries again.
  // The system is never deleted, so the products and tracks it hands out keep their addresses for
  // the whole run.
  static kin::System* const system = [] {
    // Built whole before it is kept: a failed allocation on the way leaves nothing.
    auto made = std::make_unique<kin::System>();
    // The names repeat those NewInputs gives the host's side: the root product RobotCell, its
    // instance Arm.1 and the replay Replay.1. Change them together, or the walk has no pair to
    // match.
    kin::Product* cell = made->AddProduct(u"RobotCell");
    kin::Product* arm = made->AddProduct(u"Arm");
    cell->AddInstance(u"Arm.1", arm);
    cell->AddReplay(u"Replay.1")->AddTrack(cell->AddCounterpart(u"Arm.1"));
    return made.release();
  }();
  // The model outlives each call. Without this reset the samples of one row would still stand in
  // the tracks when the next row starts, and a result would depend on which rows ran before.
  system->ForgetLists();
  for (kin::Product* product : system->Products())
    for (const auto& replay : product->Replays())
      for (const auto& track : replay->Tracks()) track.second->Clear();
  return *system;
}

}  // namespace

// Each lambda becomes the plain function pointer of Call::run, so it can capture nothing; whatever
// it needs besides the input comes from constants or from the helpers above. The extern
// declaration in the header gives this const table external linkage. It is filled during static
// initialisation, so initialisers in other source files must not read it.
const std::vector<Call> kCalls = {
    {"VLXDocumentIsReadOnly",
     [](const CATBaseUnknown_var& in) {
       bool readOnly = false;
       return VLXDocumentIsReadOnly(in, readOnly);
     }},
    {"VLXGetDocument, required",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var document;
       return VLXGetDocument(in, document, true);
     }},
    {"VLXGetDocument, not required",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var document;
       return VLXGetDocument(in, document, false);
     }},
    {"VLXIsInDoc",
     [](const CATBaseUnknown_var& in) {
       bool inDoc = false;
       return VLXIsInDoc(in, inDoc);
     }},
    {"VLXGetDocumentDirty",
     [](const CATBaseUnknown_var& in) {
       bool dirty = false;
       return VLXGetDocumentDirty(in, dirty);
     }},
    {"VLXSetDocumentDirty, modified", [](const CATBaseUnknown_var& in) { return VLXSetDocumentDirty(in, true); }},
    {"VLXSetDocumentDirty, unmodified", [](const CATBaseUnknown_var& in) { return VLXSetDocumentDirty(in, false); }},
    {"VLXGetDocumentDisplayName",
     [](const CATBaseUnknown_var& in) {
       CVlxString name;
       return VLXGetDocumentDisplayName(in, name);
     }},
    {"VLXGetDocumentStorageName",
     [](const CATBaseUnknown_var& in) {
       CVlxString name;
       return VLXGetDocumentStorageName(in, name);
     }},
    {"VLXGetDocRoot2, any class",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocRoot2(in, root, CVlxString());
     }},
    {"VLXGetDocRoot2, a product",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocRoot2(in, root, u"CATProduct");
     }},
    {"VLXGetPart",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var part;
       return VLXGetPart(in, part);
     }},
    {"VLXGetDocumentRoot",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocumentRoot(in, root);
     }},
    {"VLXDocumentIsOfType",
     [](const CATBaseUnknown_var& in) {
       bool ofType = false;
       return VLXDocumentIsOfType(in, u"CATPart", ofType);
     }},
    {"VLXDocumentIsAProduct",
     [](const CATBaseUnknown_var& in) {
       bool product = false;
       return VLXDocumentIsAProduct(in, product);
     }},
    {"VLXIsAProduct",
     [](const CATBaseUnknown_var& in) {
       bool product = false;
       return VLXIsAProduct(in, product);
     }},
    {"VLXGetActiveDocFromCurrentEditor, a part accepted",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var document;
       return VLXGetActiveDocFromCurrentEditor(document, true);
     }},
    {"VLXGetActiveDocFromCurrentEditor, a product",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var document;
       return VLXGetActiveDocFromCurrentEditor(document, false);
     }},
    {"VLXGetActiveProductFromCurrentEditor, a part accepted",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var product;
       return VLXGetActiveProductFromCurrentEditor(product, true);
     }},
    {"VLXGetActiveProductFromCurrentEditor, a product",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var product;
       return VLXGetActiveProductFromCurrentEditor(product, false);
     }},
    {"VLXGetTopLevelDocFromCurrentEditor",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var document;
       return VLXGetTopLevelDocFromCurrentEditor(document);
     }},
    {"VLXGetTopLevelProductFromCurrentEditor",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var product;
       return VLXGetTopLevelProductFromCurrentEditor(product);
     }},
    {"VLXGetProduct, no flag",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var product;
       return VLXGetProduct(in, product, false, false, false);
     }},
    {"VLXGetProduct, every flag",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var product;
       return VLXGetProduct(in, product, true, true, true);
     }},
    {"VLXGetListSubProduct",
     [](const CATBaseUnknown_var& in) {
       // The list comes back through a raw pointer that the caller deletes. It starts as null so
       // that the delete does nothing when the call fails before making a list, and the record is
       // kept in a variable so that the delete comes before the return.
       CATListValCATBaseUnknown_var* list = nullptr;
       VORLIX_ERROR result = VLXGetListSubProduct(in, list);
       delete list;
       return result;
     }},
    {"VLXGetFatherProduct",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var father;
       return VLXGetFatherProduct(in, father);
     }},
    {"VLXGetChildrenProduct",
     [](const CATBaseUnknown_var& in) {
       // The output starts with one stale handle, the input itself, so the row also covers the
       // replacing of old contents, which an empty vector would not.
       std::vector<CATBaseUnknown_var> children{in};
       return VLXGetChildrenProduct(in, children);
     }},
    {"VLXProductIsComponent",
     [](const CATBaseUnknown_var& in) {
       bool component = false;
       return VLXProductIsComponent(in, component);
     }},
    {"VLXProductIsReference",
     [](const CATBaseUnknown_var& in) {
       bool reference = false;
       return VLXProductIsReference(in, reference);
     }},
    {"VLXProductGetReferenceProduct",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var reference;
       return VLXProductGetReferenceProduct(in, reference);
     }},
    {"VLXProductGetInstanceName",
     [](const CATBaseUnknown_var& in) {
       CVlxString name;
       return VLXProductGetInstanceName(in, name);
     }},
    {"VLXProductPartNumber",
     [](const CATBaseUnknown_var& in) {
       CVlxString partNumber;
       return VLXProductPartNumber(in, partNumber);
     }},
    {"VLXDocumentGetContainer",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var container;
       // NewInputs makes a container of this name in the product document and in no other, so the
       // inputs of the two main documents put different questions here.
       return VLXDocumentGetContainer(in, u"VLXSorvikCAA", container);
     }},
    {"VLXDocumentCreateContainer",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var container;
       // NewInputs uses neither of these names, so the first call on a document meets no container
       // already there. Calling again within the same session does.
       return VLXDocumentCreateContainer(in, u"VLXSweepCAA", container, u"VLXSweepCont");
     }},
    {"VLXDocumentGetOrCreateContainer",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var container;
       bool created = false;
       // One row can reach both outcomes: the product document already has this container to get,
       // while the part document has none until it is created.
       return VLXDocumentGetOrCreateContainer(in, u"VLXSorvikCAA", container, u"VLXSorvikCont", created);
     }},
    {"VLXDocumentGetRootContainer",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var container;
       return VLXDocumentGetRootContainer(in, container);
     }},
    {"VLXDocumentInitContainer, a container",
     [](const CATBaseUnknown_var& in) { return VLXDocumentInitContainer(in); }},
    {"VLXDocumentInitContainer, a document's",
     [](const CATBaseUnknown_var& in) {
       // The call works on a copy, so whatever it does to the handle leaves the input as the later
       // rows expect it.
       CATBaseUnknown_var document = in;
       return VLXDocumentInitContainer(document, u"VLXSorvikCAA");
     }},
    {"VLXDocumentContainerListMember",
     [](const CATBaseUnknown_var& in) {
       std::vector<CATBaseUnknown_var> members;
       // This is the type name NewInputs gives Connector.1 and Connector.2, so the product
       // document's content has members to list.
       return VLXDocumentContainerListMember(in, u"CATIConnector", members);
     }},
    {"VLXDocumentFeatureIsAContainer",
     [](const CATBaseUnknown_var& in) {
       bool isAContainer = false;
       return VLXDocumentFeatureIsAContainer(in, isAContainer);
     }},
    {"VLXCleanUnusedConnectors",
     [](const CATBaseUnknown_var&) {
       int deleted = 0;
       return VLXCleanUnusedConnectors(deleted);
     }},
    {"VLXDocumentNew, a known kind",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var document;
       return VLXDocumentNew(u"Part", document);
     }},
    {"VLXDocumentNew, an unknown kind",
     [](const CATBaseUnknown_var&) {
       CATBaseUnknown_var document;
       return VLXDocumentNew(u"Drawing", document);
     }},
    {"VLXDocumentOpen, an open document, initialised",
     [](const CATBaseUnknown_var&) { return Open(kProductPath, true); }},
    {"VLXDocumentOpen, an open document", [](const CATBaseUnknown_var&) { return Open(kProductPath, false); }},
    {"VLXDocumentOpen, a file that is no document",
     [](const CATBaseUnknown_var&) { return Open(CVlxString(NoDocumentFile().c_str()), true); }},
    {"VLXDocumentOpen, a missing file",
     [](const CATBaseUnknown_var&) { return Open(u"/nonexistent/vlx/Missing.CATPart", true); }},
    {"VLXDocumentSave, in place", [](const CATBaseUnknown_var& in) { return VLXDocumentSave(in, false); }},
    {"VLXDocumentSave, as its own name", [](const CATBaseUnknown_var& in) { return VLXDocumentSave(in, true); }},
    {"VLXDocumentSaveAll", [](const CATBaseUnknown_var&) { return VLXDocumentSaveAll(); }},
    {"VLXDocumentListOpenedDocument",
     [](const CATBaseUnknown_var&) {
       std::vector<CATBaseUnknown_var> documents;
       return VLXDocumentListOpenedDocument(documents);
     }},
    {"VLXOpenInSession, an open document", [](const CATBaseUnknown_var&) { return VLXOpenInSession(kProductPath); }},
    {"VLXOpenInSession, an empty path", [](const CATBaseUnknown_var&) { return VLXOpenInSession(CVlxString()); }},
    {"VLXExtractCinematicData",
     [](const CATBaseUnknown_var& in) { return VLXExtractCinematicData(in, CellModel().Products().front()); }},
    {"VLXTraverseAndExtractCinematicData, a system",
     [](const CATBaseUnknown_var& in) { return VLXTraverseAndExtractCinematicData(in, &CellModel()); }},
    {"VLXTraverseAndExtractCinematicData, a product",
     [](const CATBaseUnknown_var& in) {
       // The set is new for each call. The model's products keep their addresses between runs, so
       // pointers carried over from one run would name the same products in the next.
       std::set<CVlxProductItf*> done;
       return VLXTraverseAndExtractCinematicData(in, CellModel().Products().front(), done);
     }},
    // Last: it takes the input's document out of the session.
    {"VLXDocumentRemove", [](const CATBaseUnknown_var& in) { return VLXDocumentRemove(in); }},
};

// Everything is made in whatever session is current, and nothing is cleared first, so starting
// from an empty session is the caller's part. The raw host pointers are only borrowed while
// building; what leaves the function is handles.
Inputs NewInputs() {
  host::Session& session = host::CurrentSession();
  // The path has to read the same as kProductPath, which spells it in char16_t. If the two
  // differed, the rows for an open document would ask for one the session does not hold.
  host::Document* product = session.NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Container* plugInContainer = product->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  // NoDocumentFile makes only the folder and the path; the file itself appears here, so this must
  // run before the row that opens it. The stream is a temporary that closes at the end of the
  // statement, which puts the text on disk before anything reads it. Later calls find the file and
  // leave it.
  if (!std::filesystem::exists(NoDocumentFile())) std::ofstream(NoDocumentFile()) << "no document\n";
  host::Document* part = session.NewDocument("CATPart", "/data/Bracket.CATPart");
  // Bracket.1 below refers to this root. Without it, Roots().at(0) on the part document would have
  // nothing to return.
  part->AddRootProduct("Bracket");
  host::Part* partObject = part->MakePartContainer();
  // An assembly: a component defined in the product document, an instance of the part
  // document's root, and one whose reference is not loaded.
  auto* root = dynamic_cast<host::Product*>(product->Roots().at(0).get());
  host::Product* component = root->AddInstance("Arm.1", product->NewProduct("Arm"));
  host::Product* bracket = root->AddInstance("Bracket.1", dynamic_cast<host::Product*>(part->Roots().at(0).get()));
  // The null reference makes this the instance that is not loaded; the last argument still gives
  // the name Motor, since there is no product to ask for it.
  host::Product* unloaded = root->AddInstance("Motor.1", nullptr, "Motor");
  // A replay moving the arm, beside a channel of another kind.
  host::Replay* replay = product->AddReplay("Replay.1");
  // One sample at time 0.5. The first nine numbers read as a unit matrix by rows and by columns
  // alike, and the last three differ from each other, so a mix-up among them would show.
  replay->AddProductMove(component)->AddSample(0.5, {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30});
  replay->AddOtherChannel();
  // The editor: the product document, with a path from the root through the instance
  // of the part down to the part.
  session.SetCurrentEditor(product, {root->Self(), bracket->Self(), partObject->Self()});
  // Connectors of the product document: one in use by two features, then one unused,
  // whose deletion is the clean-up's last step (a failed allocation before it leaves the
  // document as it was).
  host::Feature* connectors = product->NewFeature("Connectors.1");
  host::Feature* used = product->NewFeature("Connector.1", "CATIConnector");
  host::Feature* unused = product->NewFeature("Connector.2", "CATIConnector");
  // Both connectors get the same father, so that relation does not tell them apart. The links do:
  // Connectors.1 and Constraint.2 link to Connector.1, and nothing links to Connector.2.
  unused->SetFather(connectors);
  used->SetFather(connectors);
  connectors->LinkTo(used);
  product->NewFeature("Constraint.2")->LinkTo(used);
  // For these two documents only an object inside is handed out, not the document itself, so a
  // call has to find its way from the object to the kind of document holding it.
  host::Document* cgr = session.NewDocument("cgr", "/data/Scan.cgr");
  host::Document* clip = session.NewDocument("CATSpecClip", "/data/Clip");
  // Braced initialisers are evaluated left to right, so the features made in place come into being
  // in the order listed, after the connectors. The labels are string literals and stay valid
  // however long the caller keeps the result.
  return {
      {"product document", product->Self()},
      {"root product", product->Roots().at(0)},
      {"feature", product->NewFeature("Constraint.1")->Self()},
      {"part document", part->Self()},
      {"part container", part->RootContainer().Self()},
      {"part", partObject->Self()},
      {"plug-in's container", plugInContainer->Self()},
      {"unlinked object", host::NewUnlinkedObject().Handle()},
      {"component", component->Self()},
      {"instance of another document", bracket->Self()},
      {"instance not loaded", unloaded->Self()},
      {"object of a cgr document", cgr->NewFeature("Scan.1")->Self()},
      {"object of a clipboard", clip->NewFeature("Copy.1")->Self()},
      {"plain object", host::NewPlainObject().Handle()},
      {"empty handle", NULL_var},
  };
}

}  // namespace vlx::test
