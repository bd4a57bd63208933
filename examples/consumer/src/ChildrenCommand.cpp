/*
 * Collects the top-level product's children through successive library calls, stopping at the
 * first that fails, and separately turns the collected lines into text.
 */
#include "ChildrenCommand.h"

#include "VLXCommonDocumentStructure.h"

VORLIX_ERROR ListTopLevelChildren(std::vector<ChildLine>& oChildren) {
  oChildren.clear();
  CATBaseUnknown_var top;
  VORLIX_ERROR result = VLXGetTopLevelProductFromCurrentEditor(top);
  if (!result.IsNull()) return result;
  std::vector<CATBaseUnknown_var> children;
  result = VLXGetChildrenProduct(top, children);
  if (!result.IsNull()) return result;
  // Filled aside, so that a failure on a later child leaves oChildren empty, not partly filled.
  std::vector<ChildLine> lines;
  for (const CATBaseUnknown_var& child : children) {
    CVlxString instance, partNumber;
    result = VLXProductGetInstanceName(child, instance);
    // Skipped when the name failed, so that its error is not overwritten.
    if (result.IsNull()) result = VLXProductPartNumber(child, partNumber);
    if (!result.IsNull()) return result;
    lines.push_back({instance.ToString().Str(), partNumber.ToString().Str()});
  }
  oChildren = std::move(lines);
  return result;
}

std::string FormatChildren(const std::vector<ChildLine>& children) {
  std::string text;
  // The last line ends in a newline too; no children give an empty text.
  for (const ChildLine& child : children) text += child.instanceName + "  " + child.partNumber + "\n";
  return text;
}
