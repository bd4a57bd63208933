// The host's operations, each passing the fault seam under the name tests and tools plan
// faults with. A new operation is one line here: its name is "Class::Method" as the host
// declares it, and its description one line of what it does or gives (`vlxdoc faults`
// lists them).
#pragma once

#include <array>

#include "CATBaseUnknown.h"
#include "VLXSeam.h"

// The list takes a macro X and applies it to each entry, so one table yields both the extern
// declarations below and the definitions in HostOperations.cpp. Save, for example, becomes "extern
// seam::Operation Save;" here and an object built from its two strings there. The id must be a
// unique C++ identifier, while the name is free text, which is why
// "CATListPtrCATDocument::operator[]" goes by ListDocumentsElement. An entry only makes the
// operation exist: the host method must call Enter on it and act on the outcome, as
// Product::GetChildren does. Each line but the last needs its trailing backslash, and a // comment
// inside would swallow the entries after it.
#define VLX_HOST_OPERATIONS(X)                                                                                         \
  X(HandleFromPointer, "CATBaseUnknown_var(CATBaseUnknown*)",                                                          \
    "the handle made from an object's raw pointer (Null: an empty handle)")                                            \
  X(GetImpl, "CATBaseUnknown::GetImpl", "the object behind an interface pointer")                                      \
  X(IsAKindOf, "CATBaseUnknown::IsAKindOf", "whether an object is a kind of the named class")                          \
  X(GetDocument, "CATILinkableObject::GetDocument", "the document an object belongs to")                               \
  X(StorageName, "CATDocument::StorageName", "the name (the file) a document is stored under")                         \
  X(DocReadOnly, "CATDocument::DocReadOnly", "whether a document may be saved")                                        \
  X(IsDirty, "CATDocument::IsDirty", "whether a document is modified since it was read or saved")                      \
  X(SetDirty, "CATDocument::SetDirty", "marks a document modified or unmodified")                                      \
  X(GiveDocRoots, "CATIDocRoots::GiveDocRoots", "the root objects of a document")                                      \
  X(Init, "CATInit::Init", "initialises a document or a container, keeping or destroying its data")                    \
  X(GetRootContainer, "CATInit::GetRootContainer", "the root container of a document")                                 \
  X(GetPart, "CATIPrtContainer::GetPart", "the part of a part document's container")                                   \
  X(GetReferenceProduct, "CATIProduct::GetReferenceProduct", "the reference product of a product instance")            \
  X(GetFatherProduct, "CATIProduct::GetFatherProduct", "the product that holds a product instance")                    \
  X(GetChildren, "CATIProduct::GetChildren", "the instances a product holds")                                          \
  X(IsReference, "CATIProduct::IsReference", "whether a product is a reference, not an instance")                      \
  X(GetPrdInstanceName, "CATIProduct::GetPrdInstanceName", "the instance name of a product")                           \
  X(GetPartNumber, "CATIProduct::GetPartNumber", "the part number of a product")                                       \
  X(GetPtrSession, "GetPtrSession", "the current session")                                                             \
  X(ListDocuments, "CATSession::ListDocuments", "the list of the session's documents")                                 \
  X(ListDocumentsElement, "CATListPtrCATDocument::operator[]", "one document of the session's list, by its position")  \
  X(SaveAll, "CATIIniInteractiveSession::SaveAll", "saves every modified document of the session that can be written") \
  X(InteractiveOpen, "CATIIniInteractiveSession::Open",                                                                \
    "opens a file into the session as the user would, making it the current editor's")                                 \
  X(New, "CATDocumentServices::New", "makes a new document of a class")                                                \
  X(OpenDocument, "CATDocumentServices::OpenDocument", "opens the document stored in a file")                          \
  X(Save, "CATDocumentServices::Save", "writes a document to its file")                                                \
  X(SaveAs, "CATDocumentServices::SaveAs", "writes a document to a new file, which becomes its storage name")          \
  X(Remove, "CATDocumentServices::Remove", "closes a document, dropping it from the session")                          \
  X(GetApplicativeContainer, "CATGetApplicativeContainer", "a document's applicative container, by its name")          \
  X(CreateApplicativeContainer, "CATCreateApplicativeContainer", "makes an applicative container in a document")       \
  X(PerformAfterContainerCreation, "CATOmbPerformAfterContainerCreation",                                              \
    "completes the set-up of a container just made")                                                                   \
  X(FileRead, "DocumentFile::Read", "reads a document file's bytes")                                                   \
  X(FileOpen, "DocumentFile::Open", "creates a temporary file or folder beside a file being written")                  \
  X(FileWrite, "DocumentFile::Write", "writes a chunk of a document's new file")                                       \
  X(FileSync, "DocumentFile::Sync", "syncs a new file's bytes to the disk")                                            \
  X(FileRename, "DocumentFile::Rename", "renames a new file over the file it replaces")                                \
  X(FolderSync, "DocumentFile::SyncFolder", "syncs a folder after a file in it was renamed")                           \
  X(GetCurrentEditor, "CATFrmEditor::GetCurrentEditor", "the current editor")                                          \
  X(EditorDocument, "CATFrmEditor::GetDocument", "the document of an editor")                                          \
  X(ActivePath, "CATFrmEditor::GetActivePath", "the active path of an editor, root first")                             \
  X(FindElement, "CATPathElement::FindElement", "the element of a path that answers an interface")                     \
  X(GetAlias, "CATIAlias::GetAlias", "the alias (the name shown) of an object")                                        \
  X(GetReplays, "CATIReplayFactory::GetReplays", "the replays of a document")                                          \
  X(GetNbChannels, "CATIReplay::GetNbChannels", "the number of channels of a replay")                                  \
  X(GetChannel, "CATIReplay::GetChannel", "one channel of a replay, by its position")                                  \
  X(GetMovedProduct, "CATIReplayChannelProductMove::GetMovedProduct", "the product that a replay channel moves")       \
  X(GetNbSamples, "CATIReplayChannelProductMove::GetNbSamples", "the number of samples of a replay channel")           \
  X(GetSampleTime, "CATIReplayChannelProductMove::GetSampleTime", "the time of one sample of a replay channel")        \
  X(GetSamplePosition, "CATIReplayChannelProductMove::GetSamplePosition",                                              \
    "the position of one sample of a replay channel")                                                                  \
  X(ListMembersHere, "CATIContainer::ListMembersHere", "the members of a container, of a type or all")                 \
  X(GetFather, "CATISpecObject::GetFather", "the father of a feature in the specification tree")                       \
  X(RemoveComponent, "CATISpecObject::RemoveComponent", "removes a component from its father feature")                 \
  X(ListPointingObjects, "CATISpecObject::ListPointingObjects", "the objects that point to a feature")                 \
  X(DeleteFeature, "CATISpecObject::Delete", "deletes a feature")

namespace vlx::host::op {

// Only the id is used: the name and description go into the definition in HostOperations.cpp, but
// the macro must still accept three arguments because each entry passes three. The semicolon
// belongs to the macro, as the entries stand side by side with no separator. Without extern, each
// source file that includes this header would define its own copy of every operation, and the link
// would fail on duplicate symbols. The type must match the one in the defining macro, or
// HostOperations.cpp, which sees both, no longer compiles.
#define VLX_HOST_OPERATION_DECLARATION(id, name, description) extern seam::Operation id;
VLX_HOST_OPERATIONS(VLX_HOST_OPERATION_DECLARATION)
#undef VLX_HOST_OPERATION_DECLARATION

// "QueryInterface(<interface>)": one operation per interface cast, by slot; inline, as
// every query looks its operation up.
extern const std::array<seam::Operation*, kInterfaceSlotCount> kQueries;
// The slot must be below kInterfaceSlotCount, as the index is not checked. Positions follow the
// order of VLX_HOST_INTERFACES, from which the table is filled: the third interface listed answers
// to slot 2. The list must also supply as many entries as the count says: more would not compile,
// but fewer would leave null pointers at the end, which this function would dereference. The
// operations themselves sit in an unnamed namespace in HostOperations.cpp, so other files reach
// them through this table. The table is const but its targets are not, hence the plain reference
// returned.
inline seam::Operation& Query(unsigned slot) noexcept { return *kQueries[slot]; }

}  // namespace vlx::host::op
