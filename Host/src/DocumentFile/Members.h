// The names of a document file's members and its fixed values, one table for the reader
// and the writer: a name is spelt here once, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace vlx::host::file {

// The one version this host reads and writes.
constexpr std::int64_t kVersion = 1;

namespace member {
// The document
constexpr std::string_view kFormat = "format";
constexpr std::string_view kVersion = "version";
constexpr std::string_view kClass = "class";
constexpr std::string_view kRoot = "root";
constexpr std::string_view kPart = "part";
constexpr std::string_view kRootContainer = "rootContainer";
constexpr std::string_view kContainers = "containers";
constexpr std::string_view kReplays = "replays";
constexpr std::string_view kAllowedContacts = "allowedContacts";
// Products: the root, a component, a child
constexpr std::string_view kPartNumber = "partNumber";
constexpr std::string_view kShapeRepresentation = "shapeRepresentation";
constexpr std::string_view kChildren = "children";
constexpr std::string_view kInstance = "instance";
constexpr std::string_view kFile = "file";
constexpr std::string_view kComponent = "component";
constexpr std::string_view kPosition = "position";
// Containers and features
constexpr std::string_view kName = "name";
constexpr std::string_view kType = "type";
constexpr std::string_view kSuperType = "superType";
constexpr std::string_view kFeatures = "features";
constexpr std::string_view kId = "id";
constexpr std::string_view kAlias = "alias";
constexpr std::string_view kFather = "father";
constexpr std::string_view kPointedBy = "pointedBy";
// Replays and their channels
constexpr std::string_view kChannels = "channels";
constexpr std::string_view kProductMove = "productMove";
constexpr std::string_view kSamples = "samples";
constexpr std::string_view kKind = "kind";
// The pairs allowed to touch
constexpr std::string_view kFirst = "first";
constexpr std::string_view kSecond = "second";
}  // namespace member

namespace value {
constexpr std::string_view kFormat = "vlx-document";       // the "format" of every document file
constexpr std::string_view kOtherKind = "other";           // the "kind" of a channel that moves no product
constexpr const char* kDefaultFeatureType = "CATFeature";  // a feature's "type" when it is left out
constexpr const char* kDefaultSuperType = "CATFeatCont";   // a container's "superType" when it is left out
constexpr std::string_view kProductClass = "CATProduct";   // a product document: it has a root product
constexpr std::string_view kPartClass = "CATPart";         // a part document: a root product and a part
}  // namespace value

}  // namespace vlx::host::file
