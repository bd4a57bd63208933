// The host's operations, each passing the fault seam under the name tests and tools plan
// faults with. A new operation is one line here; its name is "Class::Method" as the host
// declares it.
#pragma once

#include <array>

#include "CATBaseUnknown.h"
#include "VLXSeam.h"

#define VLX_HOST_OPERATIONS(X)                                            \
  X(HandleFromPointer, "CATBaseUnknown_var(CATBaseUnknown*)")             \
  X(GetImpl, "CATBaseUnknown::GetImpl")                                   \
  X(IsAKindOf, "CATBaseUnknown::IsAKindOf")                               \
  X(GetDocument, "CATILinkableObject::GetDocument")                       \
  X(StorageName, "CATDocument::StorageName")                              \
  X(DocReadOnly, "CATDocument::DocReadOnly")                              \
  X(IsDirty, "CATDocument::IsDirty")                                      \
  X(SetDirty, "CATDocument::SetDirty")                                    \
  X(GiveDocRoots, "CATIDocRoots::GiveDocRoots")                           \
  X(Init, "CATInit::Init")                                                \
  X(GetRootContainer, "CATInit::GetRootContainer")                        \
  X(GetPart, "CATIPrtContainer::GetPart")                                 \
  X(GetReferenceProduct, "CATIProduct::GetReferenceProduct")              \
  X(GetFatherProduct, "CATIProduct::GetFatherProduct")                    \
  X(GetChildren, "CATIProduct::GetChildren")                              \
  X(IsReference, "CATIProduct::IsReference")                              \
  X(GetPrdInstanceName, "CATIProduct::GetPrdInstanceName")                \
  X(GetPartNumber, "CATIProduct::GetPartNumber")                          \
  X(GetPtrSession, "GetPtrSession")                                       \
  X(ListDocuments, "CATSession::ListDocuments")                           \
  X(ListDocumentsElement, "CATListPtrCATDocument::operator[]")            \
  X(SaveAll, "CATIIniInteractiveSession::SaveAll")                        \
  X(InteractiveOpen, "CATIIniInteractiveSession::Open")                   \
  X(New, "CATDocumentServices::New")                                      \
  X(OpenDocument, "CATDocumentServices::OpenDocument")                    \
  X(Save, "CATDocumentServices::Save")                                    \
  X(SaveAs, "CATDocumentServices::SaveAs")                                \
  X(Remove, "CATDocumentServices::Remove")                                \
  X(GetApplicativeContainer, "CATGetApplicativeContainer")                \
  X(CreateApplicativeContainer, "CATCreateApplicativeContainer")          \
  X(PerformAfterContainerCreation, "CATOmbPerformAfterContainerCreation") \
  X(FileRead, "DocumentFile::Read")                                       \
  X(FileOpen, "DocumentFile::Open")                                       \
  X(FileWrite, "DocumentFile::Write")                                     \
  X(FileSync, "DocumentFile::Sync")                                       \
  X(FileRename, "DocumentFile::Rename")                                   \
  X(FolderSync, "DocumentFile::SyncFolder")                               \
  X(GetCurrentEditor, "CATFrmEditor::GetCurrentEditor")                   \
  X(EditorDocument, "CATFrmEditor::GetDocument")                          \
  X(ActivePath, "CATFrmEditor::GetActivePath")                            \
  X(FindElement, "CATPathElement::FindElement")                           \
  X(GetAlias, "CATIAlias::GetAlias")                                      \
  X(GetReplays, "CATIReplayFactory::GetReplays")                          \
  X(GetNbChannels, "CATIReplay::GetNbChannels")                           \
  X(GetChannel, "CATIReplay::GetChannel")                                 \
  X(GetMovedProduct, "CATIReplayChannelProductMove::GetMovedProduct")     \
  X(GetNbSamples, "CATIReplayChannelProductMove::GetNbSamples")           \
  X(GetSampleTime, "CATIReplayChannelProductMove::GetSampleTime")         \
  X(GetSamplePosition, "CATIReplayChannelProductMove::GetSamplePosition") \
  X(ListMembersHere, "CATIContainer::ListMembersHere")                    \
  X(GetFather, "CATISpecObject::GetFather")                               \
  X(RemoveComponent, "CATISpecObject::RemoveComponent")                   \
  X(ListPointingObjects, "CATISpecObject::ListPointingObjects")           \
  X(DeleteFeature, "CATISpecObject::Delete")

namespace vlx::host::op {

#define VLX_HOST_OPERATION_DECLARATION(id, name) extern seam::Operation id;
VLX_HOST_OPERATIONS(VLX_HOST_OPERATION_DECLARATION)
#undef VLX_HOST_OPERATION_DECLARATION

// "QueryInterface(<interface>)": one operation per interface cast, by slot; inline, as
// every query looks its operation up.
extern const std::array<seam::Operation*, kInterfaceSlotCount> kQueries;
inline seam::Operation& Query(unsigned slot) noexcept { return *kQueries[slot]; }

}  // namespace vlx::host::op
