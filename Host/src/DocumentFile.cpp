// Document files: the reader (one function per section, over Boost.JSON's value), the
// writer (one function per section, beside its reader) and the store, through the
// host's atomic writer (HostFiles.h).
#include "HostDocumentFile.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <boost/json/error.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "HostExactJson.h"
#include "HostOperations.h"

namespace vlx::host::file {
namespace {

namespace json = boost::json;

constexpr std::string_view kFormat = "vlx-document";
constexpr std::int64_t kVersion = 1;
constexpr const char* kDefaultFeatureType = "CATFeature";
constexpr const char* kDefaultSuperType = "CATFeatCont";
constexpr std::string_view kProductClass = "CATProduct";  // a product document: it has a root product
constexpr std::string_view kPartClass = "CATPart";        // a part document: a root product and a part
constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

// ---- where, and text for diagnostics -------------------------------------------------------

// Where a value lies in the file, as a chain up to the document: containers[2].name.
struct Where {
  const Where* up = nullptr;
  std::string_view key;
  std::size_t index = kNoIndex;

  Where Member(std::string_view name) const { return {this, name, kNoIndex}; }
  Where Element(std::size_t i) const { return {this, {}, i}; }
  std::string Text() const {
    std::vector<const Where*> chain;
    for (const Where* w = this; w->up; w = w->up) chain.push_back(w);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if ((*it)->index != kNoIndex) {
        text += '[' + std::to_string((*it)->index) + ']';
      } else {
        if (!text.empty()) text += '.';
        text += (*it)->key;
      }
    }
    return text;
  }
};

// Appends text as a JSON string. Bytes from 0x20 up pass as they are (UTF-8 included).
void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

// A piece of outside text, quoted and cut short, for a diagnostic.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 48;
  std::string out;
  if (text.size() <= kShown) {
    AppendQuoted(out, text);
  } else {
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    AppendQuoted(out, text.substr(0, cut));
    out += "...";
  }
  return out;
}

std::string KindOf(const json::value& value) {
  switch (value.kind()) {
    case json::kind::object: return "an object";
    case json::kind::array: return "an array";
    case json::kind::string: return "a string";
    case json::kind::bool_: return "true or false";
    case json::kind::null: return "null";
    default: return "a number";
  }
}

std::string SystemError(int error) { return std::generic_category().message(error); }

// ---- reading -------------------------------------------------------------------------------

// Why the text is no document, with where it is not.
struct Refusal {
  std::string text;
};

[[noreturn]] void Refuse(const Where& where, const std::string& what) {
  const std::string at = where.Text();
  throw Refusal{at.empty() ? what : at + ": " + what};
}

// Feature ids and the fathers and links that name them, gathered while the containers are
// read and settled once every feature of the document exists.
struct FeatureRelations {
  struct Named {
    std::string id;
    std::string where;  // for a diagnostic
  };
  struct Pending {
    Feature* feature;
    std::optional<Named> father;
    std::vector<Named> pointedBy;
  };
  std::unordered_map<std::string, Feature*> byId;
  std::vector<Pending> pending;  // features with a father or pointing objects, in file order
};

// The checked access to the parsed text: types, required members, known members, string
// lengths and the file's element count.
class Reader {
 public:
  Reader(const Limits& limits, Assembly* assembly) : limits_(limits), assembly_(assembly) {}

  // An instance of another file's root, made with no reference: the caller loads it.
  void Referenced(Product& instance) const {
    if (assembly_) assembly_->references.push_back(&instance);
  }

  const json::object& Object(const json::value& value, const Where& where) const {
    if (!value.is_object()) Refuse(where, "expected an object, found " + KindOf(value));
    return value.get_object();
  }
  // An array, its elements counted against the file's limit.
  const json::array& Array(const json::value& value, const Where& where) {
    if (!value.is_array()) Refuse(where, "expected an array, found " + KindOf(value));
    const json::array& array = value.get_array();
    Count(array.size(), where);
    return array;
  }
  std::string String(const json::value& value, const Where& where) const {
    if (!value.is_string()) Refuse(where, "expected a string, found " + KindOf(value));
    const json::string& text = value.get_string();
    if (text.size() > limits_.maxStringBytes)
      Refuse(where, "a string of " + std::to_string(text.size()) + " bytes, more than the limit of " +
                        std::to_string(limits_.maxStringBytes));
    // The host gives names and classes as C strings too, which would end at a NUL.
    if (std::string_view(text).find('\0') != std::string_view::npos) Refuse(where, "a string holding a NUL character");
    return std::string(text.data(), text.size());
  }
  const json::value& Required(const json::object& object, std::string_view key, const Where& where) const {
    const json::value* value = object.if_contains(key);
    if (!value) Refuse(where, "missing member \"" + std::string(key) + '"');
    return *value;
  }
  std::string OptionalString(const json::object& object, std::string_view key, const Where& where,
                             const char* absent) const {
    const json::value* value = object.if_contains(key);
    return value ? String(*value, where.Member(key)) : std::string(absent);
  }
  // Refuses a member that is none of known.
  void OnlyMembers(const json::object& object, std::initializer_list<std::string_view> known,
                   const Where& where) const {
    for (const json::key_value_pair& member : object) {
      if (std::find(known.begin(), known.end(), member.key()) != known.end()) continue;
      std::string what = "unknown member " + Quoted(member.key());
      if (known.size() == 0) {
        what += " (it has no members)";
      } else {
        const char* separator = " (known: ";
        for (std::string_view name : known) what += separator + std::string(name), separator = ", ";
        what += ')';
      }
      Refuse(where, what);
    }
  }
  void Count(std::size_t elements, const Where& where) {
    if (elements > limits_.maxElements - elements_)
      Refuse(where, "more elements than the limit of " + std::to_string(limits_.maxElements) + " in one file");
    if (assembly_ && elements > assembly_->maxObjects - assembly_->objects - elements_) {
      assembly_->overBudget = true;
      Refuse(where, "the assembly's budget of " + std::to_string(assembly_->maxObjects) +
                        " objects (products, features, containers, replays, samples, links) is exceeded; " +
                        std::to_string(assembly_->objects) + " were read before this file");
    }
    elements_ += elements;
  }
  std::size_t Elements() const noexcept { return elements_; }

  FeatureRelations relations;

 private:
  const Limits& limits_;
  Assembly* assembly_;
  std::size_t elements_ = 0;
};

// A feature's "id" (unique in the document), and its "father" and "pointedBy" (ids of
// features anywhere in the document), kept to be settled by SettleFeatureRelations.
void ReadFeatureRelations(const json::object& feature, const Where& at, Feature& made, Reader& reader) {
  FeatureRelations& relations = reader.relations;
  if (const json::value* id = feature.if_contains("id")) {
    std::string text = reader.String(*id, at.Member("id"));
    if (text.empty()) Refuse(at.Member("id"), "the id is empty");
    if (relations.byId.count(text)) Refuse(at.Member("id"), "a second feature with the id " + Quoted(text));
    relations.byId.emplace(text, &made);
    made.SetId(std::move(text));
  }
  const json::value* father = feature.if_contains("father");
  const json::value* pointedBy = feature.if_contains("pointedBy");
  if (!father && !pointedBy) return;
  FeatureRelations::Pending pending{&made, std::nullopt, {}};
  if (father) pending.father = FeatureRelations::Named{reader.String(*father, at.Member("father")), at.Member("father").Text()};
  if (pointedBy) {
    const Where list = at.Member("pointedBy");
    const json::array& ids = reader.Array(*pointedBy, list);
    pending.pointedBy.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
      pending.pointedBy.push_back({reader.String(ids[i], list.Element(i)), list.Element(i).Text()});
  }
  relations.pending.push_back(std::move(pending));
}

[[noreturn]] void RefuseAt(const std::string& where, const std::string& what) { throw Refusal{where + ": " + what}; }

Feature* FeatureNamed(const FeatureRelations& relations, const FeatureRelations::Named& named) {
  const auto it = relations.byId.find(named.id);
  if (it == relations.byId.end()) RefuseAt(named.where, "no feature of the document has the id " + Quoted(named.id));
  return it->second;
}

// Gives every feature read its father and links. Fathers are given ancestors first, so
// that no feature has components yet when it gets its father (the host's cycle check then
// costs nothing); a cycle of fathers is refused.
void SettleFeatureRelations(Reader& reader) {
  FeatureRelations& relations = reader.relations;
  std::unordered_map<const Feature*, std::pair<Feature*, const FeatureRelations::Named*>> fatherOf;
  for (const FeatureRelations::Pending& pending : relations.pending)
    if (pending.father) fatherOf.emplace(pending.feature, std::pair{FeatureNamed(relations, *pending.father), &*pending.father});
  enum class State { Climbing, Placed };
  std::unordered_map<const Feature*, State> state;
  std::vector<Feature*> chain;
  for (const FeatureRelations::Pending& pending : relations.pending) {
    if (!pending.father) continue;
    chain.clear();
    for (Feature* up = pending.feature;;) {
      const auto known = state.find(up);
      if (known != state.end()) {
        if (known->second == State::Climbing)
          RefuseAt(fatherOf.at(up).second->where, "the fathers of " + Quoted(up->Alias()) + " form a cycle");
        break;
      }
      const auto father = fatherOf.find(up);
      if (father == fatherOf.end()) break;  // the top of the chain
      state.emplace(up, State::Climbing);
      chain.push_back(up);
      up = father->second.first;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      (*it)->SetFather(fatherOf.at(*it).first);
      state[*it] = State::Placed;
    }
  }
  for (const FeatureRelations::Pending& pending : relations.pending) {
    for (const FeatureRelations::Named& named : pending.pointedBy) {
      Feature* pointer = FeatureNamed(relations, named);
      if (pending.feature->PointedBy().Contains(pointer)) RefuseAt(named.where, Quoted(named.id) + " is named twice");
      pointer->LinkTo(pending.feature);
    }
  }
}

void ReadFeatures(const json::value& value, const Where& where, Container& container, Reader& reader) {
  const json::array& features = reader.Array(value, where);
  for (std::size_t i = 0; i < features.size(); ++i) {
    const Where at = where.Element(i);
    const json::object& feature = reader.Object(features[i], at);
    reader.OnlyMembers(feature, {"id", "alias", "type", "father", "pointedBy"}, at);
    std::string alias = reader.String(reader.Required(feature, "alias", at), at.Member("alias"));
    Feature* made = container.NewFeature(std::move(alias), reader.OptionalString(feature, "type", at, kDefaultFeatureType));
    ReadFeatureRelations(feature, at, *made, reader);
  }
}

// A finite number. A number too large for a double (1e999) reads as an infinity, which
// the writer could not write back: it is refused here, where the file says it.
double Number(const json::value& value, const Where& where) {
  double number = 0;
  if (value.is_double()) number = value.get_double();
  else if (value.is_int64()) number = static_cast<double>(value.get_int64());
  else if (value.is_uint64()) number = static_cast<double>(value.get_uint64());
  else Refuse(where, "expected a number, found " + KindOf(value));
  if (!std::isfinite(number)) Refuse(where, "the number is not finite");
  return number;
}

// An instance's placement: 12 finite numbers, the rotation column by column and then the
// translation. Not counted as elements: its size is fixed.
Product::Position ReadPosition(const json::value& value, const Where& where) {
  if (!value.is_array()) Refuse(where, "expected an array of 12 numbers, found " + KindOf(value));
  const json::array& values = value.get_array();
  if (values.size() != 12)
    Refuse(where, "expected 12 numbers (rotation then translation), found " + std::to_string(values.size()));
  Product::Position position{};
  for (std::size_t i = 0; i < values.size(); ++i) position[i] = Number(values[i], where.Element(i));
  return position;
}

// The instances under father: each either of another file's root ("file", with the part
// number written beside it for when that file is not loaded) or of a component defined
// here ("component", a reference product of this document with children of its own).
void ReadChildren(const json::value& value, const Where& where, Product& father, Document& document,
                  Reader& reader) {
  const json::array& children = reader.Array(value, where);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Where at = where.Element(i);
    const json::object& child = reader.Object(children[i], at);
    reader.OnlyMembers(child, {"instance", "file", "partNumber", "component", "position"}, at);
    std::string instance = reader.String(reader.Required(child, "instance", at), at.Member("instance"));
    const json::value* file = child.if_contains("file");
    const json::value* component = child.if_contains("component");
    if (!file == !component) Refuse(at, "a child names either a \"file\" or a \"component\"");
    const json::value* placement = child.if_contains("position");
    const Product::Position position =
        placement ? ReadPosition(*placement, at.Member("position")) : Product::kIdentity;
    if (file) {
      std::string name = reader.String(*file, at.Member("file"));
      if (name.empty()) Refuse(at.Member("file"), "the file name is empty");
      std::string partNumber = reader.OptionalString(child, "partNumber", at, "");
      Product* made = father.AddInstance(std::move(instance), nullptr, std::move(partNumber));
      made->SetReferenceFile(std::move(name));
      made->SetPlacement(position);
      reader.Referenced(*made);
      continue;
    }
    if (child.if_contains("partNumber")) Refuse(at.Member("partNumber"), "a component's part number is its own");
    const Where inside = at.Member("component");
    const json::object& defined = reader.Object(*component, inside);
    reader.OnlyMembers(defined, {"partNumber", "children"}, inside);
    reader.Count(1, inside);
    Product* reference =
        document.NewProduct(reader.String(reader.Required(defined, "partNumber", inside), inside.Member("partNumber")));
    if (const json::value* grandChildren = defined.if_contains("children"))
      ReadChildren(*grandChildren, inside.Member("children"), *reference, document, reader);
    father.AddInstance(std::move(instance), reference)->SetPlacement(position);
  }
}

void ReadRoot(const json::value& value, const Where& where, Document& document, Reader& reader) {
  const json::object& root = reader.Object(value, where);
  reader.OnlyMembers(root, {"partNumber", "children"}, where);
  reader.Count(1, where);
  Product* product =
      document.AddRootProduct(reader.String(reader.Required(root, "partNumber", where), where.Member("partNumber")));
  if (const json::value* children = root.if_contains("children"))
    ReadChildren(*children, where.Member("children"), *product, document, reader);
}

void ReadPart(const json::value& value, const Where& where, Document& document, Reader& reader) {
  reader.OnlyMembers(reader.Object(value, where), {}, where);
  reader.Count(1, where);
  document.MakePartContainer();
}

void ReadRootContainer(const json::value& value, const Where& where, Document& document, Reader& reader) {
  const json::object& container = reader.Object(value, where);
  reader.OnlyMembers(container, {"features"}, where);
  if (const json::value* features = container.if_contains("features"))
    ReadFeatures(*features, where.Member("features"), document.RootContainer(), reader);
}

void ReadContainers(const json::value& value, const Where& where, Document& document, Reader& reader) {
  const json::array& containers = reader.Array(value, where);
  for (std::size_t i = 0; i < containers.size(); ++i) {
    const Where at = where.Element(i);
    const json::object& container = reader.Object(containers[i], at);
    reader.OnlyMembers(container, {"name", "type", "superType", "features"}, at);
    std::string name = reader.String(reader.Required(container, "name", at), at.Member("name"));
    if (document.FindContainer(name)) Refuse(at.Member("name"), "a second container named " + Quoted(name));
    std::string type = reader.String(reader.Required(container, "type", at), at.Member("type"));
    std::string superType = reader.OptionalString(container, "superType", at, kDefaultSuperType);
    Container* made = document.NewContainer(std::move(name), std::move(type), std::move(superType));
    if (const json::value* features = container.if_contains("features"))
      ReadFeatures(*features, at.Member("features"), *made, reader);
  }
}

// The product of this document's tree (the root, the instances under it, and inside
// components) whose alias is alias, depth first; null when there is none.
const Product* FindMoved(const Document& document, const std::string& alias) {
  if (document.Roots().empty()) return nullptr;
  const auto* root = dynamic_cast<const Product*>(document.Roots().front().get());
  std::vector<const Product*> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    const Product* product = pending.back();
    pending.pop_back();
    if (product->Alias().Bytes() == alias) return product;
    const Product* inside = product->IsReferenceProduct() ? product : product->Reference();
    if (!inside || (inside != product && inside->OwnerDocument() != &document)) continue;
    const std::vector<Ref<Product>>& children = inside->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
  }
  return nullptr;
}


// A sample is the array [time, v0, ..., v11]; the channel's samples count as one element each.
void ReadSamples(const json::value& value, const Where& where, ReplayChannel& channel, Reader& reader) {
  const json::array& samples = reader.Array(value, where);
  channel.Reserve(samples.size());
  for (std::size_t s = 0; s < samples.size(); ++s) {
    const Where at = where.Element(s);
    if (!samples[s].is_array()) Refuse(at, "expected a sample array, found " + KindOf(samples[s]));
    const json::array& sample = samples[s].get_array();
    if (sample.size() != 13)
      Refuse(at, "a sample holds the time and 12 values, not " + std::to_string(sample.size()) + " numbers");
    Position values{};
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = Number(sample[k + 1], at.Element(k + 1));
    channel.AddSample(Number(sample[0], at.Element(0)), values);
  }
}

// The replays, after the tree: a product-move channel names its moved product by alias.
void ReadReplays(const json::value& value, const Where& where, Document& document, Reader& reader) {
  const json::array& replays = reader.Array(value, where);
  for (std::size_t i = 0; i < replays.size(); ++i) {
    const Where at = where.Element(i);
    const json::object& replay = reader.Object(replays[i], at);
    reader.OnlyMembers(replay, {"alias", "channels"}, at);
    Replay* made = document.AddReplay(reader.String(reader.Required(replay, "alias", at), at.Member("alias")));
    const json::value* channels = replay.if_contains("channels");
    if (!channels) continue;
    const Where inside = at.Member("channels");
    const json::array& list = reader.Array(*channels, inside);
    for (std::size_t c = 0; c < list.size(); ++c) {
      const Where channelAt = inside.Element(c);
      const json::object& channel = reader.Object(list[c], channelAt);
      reader.OnlyMembers(channel, {"productMove", "samples", "kind"}, channelAt);
      const json::value* moved = channel.if_contains("productMove");
      if (!moved) {
        if (channel.if_contains("samples")) Refuse(channelAt, "only a product-move channel holds samples");
        const std::string kind = reader.String(reader.Required(channel, "kind", channelAt), channelAt.Member("kind"));
        if (kind != "other") Refuse(channelAt.Member("kind"), "expected \"other\", found " + Quoted(kind));
        made->AddOtherChannel();
        continue;
      }
      if (channel.if_contains("kind")) Refuse(channelAt, "a product-move channel has no \"kind\"");
      const std::string alias = reader.String(*moved, channelAt.Member("productMove"));
      const Product* product = FindMoved(document, alias);
      if (!product) Refuse(channelAt.Member("productMove"), "no product of the document is named " + Quoted(alias));
      ReplayChannel* productMove = made->AddProductMove(const_cast<Product*>(product));
      if (const json::value* samples = channel.if_contains("samples"))
        ReadSamples(*samples, channelAt.Member("samples"), *productMove, reader);
    }
  }
}

// The format marker and the version, before anything else: a JSON text of another kind
// is told apart from a document of another version.
void ReadHeader(const json::object& top, const Where& where, Reader& reader) {
  const json::value* format = top.if_contains("format");
  if (!format) Refuse(where, "no \"format\" member: the text is no vlx-document");
  if (!format->is_string() || format->get_string() != kFormat)
    Refuse(where.Member("format"), "expected \"vlx-document\", found " +
                                       (format->is_string() ? Quoted(format->get_string()) : KindOf(*format)));
  const json::value& version = reader.Required(top, "version", where);
  if (version.is_uint64()) Refuse(where.Member("version"), "version " + std::to_string(version.get_uint64()) + " is unknown");
  if (!version.is_int64()) Refuse(where.Member("version"), "expected a whole number, found " + KindOf(version));
  if (version.get_int64() != kVersion)
    Refuse(where.Member("version"), "version " + std::to_string(version.get_int64()) +
                                        " is unknown (this host reads version " + std::to_string(kVersion) + ")");
}

Ref<Document> ReadDocument(const json::value& value, const CATUnicodeString& storageName, Reader& reader) {
  const Where where;
  if (!value.is_object()) Refuse(where, "the text is " + KindOf(value) + ", not a vlx-document object");
  const json::object& top = value.get_object();
  ReadHeader(top, where, reader);
  reader.OnlyMembers(top, {"format", "version", "class", "root", "part", "rootContainer", "containers", "replays"},
                     where);
  std::string className = reader.String(reader.Required(top, "class", where), where.Member("class"));
  if (className.empty()) Refuse(where.Member("class"), "the class is empty");

  Ref<Document> document = Make<Document>(std::move(className), storageName);
  if (const json::value* root = top.if_contains("root")) ReadRoot(*root, where.Member("root"), *document, reader);
  if (const json::value* part = top.if_contains("part")) ReadPart(*part, where.Member("part"), *document, reader);
  if (const json::value* container = top.if_contains("rootContainer"))
    ReadRootContainer(*container, where.Member("rootContainer"), *document, reader);
  if (const json::value* containers = top.if_contains("containers"))
    ReadContainers(*containers, where.Member("containers"), *document, reader);
  if (const json::value* replays = top.if_contains("replays"))
    ReadReplays(*replays, where.Member("replays"), *document, reader);
  SettleFeatureRelations(reader);
  // Every use of a product document starts at its root product, and of a part document at
  // its root product or its part: one without them could be opened and then not used.
  if ((document->IsA() == kProductClass || document->IsA() == kPartClass) && document->Roots().empty())
    Refuse(where, "a " + std::string(document->IsA()) + " document has no root product (\"root\")");
  if (document->IsA() == kPartClass && !document->RootContainer().IsPartContainer())
    Refuse(where, "a CATPart document has no part (\"part\": {})");
  return document;
}

// The bytes of the regular file at path, at most limits.maxFileBytes of them.
bool ReadFile(const std::string& path, const Limits& limits, std::string& bytes, std::string& diagnostic,
              files::Identity& identity) {
  // Read-only; non-blocking so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    diagnostic = path + ": cannot be opened: " + SystemError(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    diagnostic = path + ": cannot be examined: " + SystemError(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    diagnostic = path + (S_ISDIR(status.st_mode) ? ": is a directory, not a document file" : ": is no regular file");
    return false;
  }
  identity = {status.st_dev, status.st_ino, status.st_size, status.st_mtim};  // what a save may replace
  const auto tooLarge = [&] {
    diagnostic = path + ": more bytes than the limit of " + std::to_string(limits.maxFileBytes);
    return false;
  };
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > limits.maxFileBytes) {
    diagnostic = path + ": a file of " + std::to_string(size) + " bytes, more than the limit of " +
                 std::to_string(limits.maxFileBytes);
    return false;
  }
  if (op::FileRead.Enter() != Outcome::Proceed) {
    diagnostic = path + ": cannot be read: " + SystemError(EIO);
    return false;
  }
  // The size from fstat, one byte more to see the end; a file that grew meanwhile is
  // read on up to the limit.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > limits.maxFileBytes) return tooLarge();
      bytes.resize(std::min(bytes.size() * 2, limits.maxFileBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      diagnostic = path + ": cannot be read: " + SystemError(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

// ---- writing -------------------------------------------------------------------------------

// The text being written and, when writing is checked against limits, the first reason
// why it would not read back.
// The folder of the file at path; empty for a path without one (other files are then
// named as they are stored).
std::filesystem::path FolderOf(const std::string& path) {
  return path.empty() ? std::filesystem::path() : std::filesystem::path(path).parent_path();
}

class Writer {
 public:
  explicit Writer(const Limits* limits) : limits_(limits) {}

  void Raw(std::string_view text) { out_ += text; }
  // ",\n", the indentation, and "key": .
  void Member(std::string_view key, int indent, bool first = false) {
    if (!first) out_ += ',';
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent), ' ');
    AppendQuoted(out_, key);
    out_ += ": ";
  }
  void String(std::string_view value, const Where& where) {
    if (limits_ && problem_.empty()) {
      if (value.size() > limits_->maxStringBytes)
        Problem(where, "a string of " + std::to_string(value.size()) + " bytes, more than the limit of " +
                           std::to_string(limits_->maxStringBytes));
      else if (!utf8::is_valid(value.begin(), value.end()))
        Problem(where, Quoted(value) + " is no valid UTF-8");
      else if (value.find('\0') != std::string_view::npos)
        Problem(where, Quoted(value) + " holds a NUL character");
    }
    AppendQuoted(out_, value);
  }
  // Refuses an object or array at where that would lie deeper than the reader reads
  // (components inside components).
  void Nest(const Where& where) {
    if (!limits_ || !problem_.empty()) return;
    std::size_t depth = 1;  // the document's own object
    for (const Where* w = &where; w->up; w = w->up) ++depth;
    if (depth > limits_->maxDepth)
      Problem(where, "nesting deeper than the limit of " + std::to_string(limits_->maxDepth));
  }
  void Count(std::size_t elements, const Where& where) {
    if (!limits_) return;
    elements_ += elements;
    if (elements_ > limits_->maxElements)
      Problem(where, "more elements than the limit of " + std::to_string(limits_->maxElements) + " in one file");
  }
  void Problem(const Where& where, const std::string& what) {
    if (!limits_ || !problem_.empty()) return;
    const std::string at = where.Text();
    problem_ = at.empty() ? what : at + ": " + what;
  }
  std::string& Out() noexcept { return out_; }
  const std::string& Problem() const noexcept { return problem_; }

  // The ids that the features of the document being written go by (FeatureIds).
  std::unordered_map<const Feature*, std::string> featureIds;

 private:
  const Limits* limits_;  // null: written as it is, unchecked
  std::string out_;
  std::string problem_;
  std::size_t elements_ = 0;
};

// The id of a feature that another one names; a problem when it is none of the document's.
const std::string& IdOf(const Feature& feature, const char* what, const Feature& naming, const Where& where,
                        Writer& writer) {
  static const std::string kNone;
  const auto id = writer.featureIds.find(&feature);
  if (id != writer.featureIds.end()) return id->second;
  writer.Problem(where, "the " + std::string(what) + " of " + Quoted(naming.Alias()) + ", " + Quoted(feature.Alias()) +
                            ", is in no container of this document");
  return kNone;
}

void WriteFeatureRelations(const Feature& feature, const Where& at, Writer& writer) {
  if (const Feature* father = feature.Father()) {
    writer.Raw(", \"father\": ");
    writer.String(IdOf(*father, "father", feature, at.Member("father"), writer), at.Member("father"));
  }
  if (feature.PointedBy().Empty()) return;
  const Where list = at.Member("pointedBy");
  writer.Count(feature.PointedBy().Size(), list);
  writer.Raw(", \"pointedBy\": [");
  std::size_t i = 0;
  for (const Feature* pointer : feature.PointedBy()) {
    if (i) writer.Raw(", ");
    writer.String(IdOf(*pointer, "pointing object", feature, list.Element(i), writer), list.Element(i));
    ++i;
  }
  writer.Raw("]");
}

// The ids of the document's features: each feature keeps the one it has, and one that
// others name (a father, a pointing object) and has none gets "f1", "f2", ..., one that
// no feature has. Two features of one id are a problem.
void FeatureIds(const Document& document, Writer& writer) {
  std::vector<const Container*> containers{&document.RootContainer()};
  for (const Ref<Container>& container : document.Containers()) containers.push_back(container.get());
  std::unordered_set<std::string_view> taken;
  for (const Container* container : containers)
    for (const Ref<Feature>& feature : container->Features()) {
      if (feature->Id().empty()) continue;
      if (!taken.insert(feature->Id()).second)
        writer.Problem(Where{}, "a second feature with the id " + Quoted(feature->Id()));
      writer.featureIds.emplace(feature.get(), feature->Id());
    }
  std::size_t next = 0;
  for (const Container* container : containers)
    for (const Ref<Feature>& feature : container->Features()) {
      if (!feature->Id().empty() || (feature->Components().Empty() && feature->PointsTo().Empty())) continue;
      std::string id;
      do {
        id.assign(1, 'f');
        id += std::to_string(++next);
      } while (taken.count(id));
      writer.featureIds.emplace(feature.get(), std::move(id));
    }
}

void WriteFeatures(const Container& container, int indent, const Where& where, Writer& writer) {
  writer.Count(container.Features().Size(), where);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Feature>& feature : container.Features()) {
    const Where at = where.Element(i);
    writer.Raw(i++ ? ",\n" : "\n");
    writer.Out().append(static_cast<std::size_t>(indent + 2), ' ');
    writer.Raw("{ ");
    const auto id = writer.featureIds.find(feature.get());
    if (id != writer.featureIds.end()) {
      writer.Raw("\"id\": ");
      writer.String(id->second, at.Member("id"));
      writer.Raw(", ");
    }
    writer.Raw("\"alias\": ");
    writer.String(feature->Alias(), at.Member("alias"));
    writer.Raw(", \"type\": ");
    writer.String(feature->Type(), at.Member("type"));
    WriteFeatureRelations(*feature, at, writer);
    writer.Raw(" }");
  }
  writer.Raw("\n");
  writer.Out().append(static_cast<std::size_t>(indent), ' ');
  writer.Raw("]");
}

// The file that holds reference, named relative to folder (the folder of the file being
// written); empty when it is in no file.
std::string FileOf(const Product& reference, const std::filesystem::path& folder) {
  const Document* document = reference.OwnerDocument();
  if (!document || document->Storage().IsNull()) return {};
  const std::filesystem::path file(document->Storage().Bytes());
  return folder.empty() ? file.string() : file.lexically_relative(folder).string();
}

// True when the placement is the identity bit for bit (a -0.0 is written).
bool IsIdentity(const Product::Position& position) {
  for (std::size_t i = 0; i < position.size(); ++i)
    if (std::bit_cast<std::uint64_t>(position[i]) != std::bit_cast<std::uint64_t>(Product::kIdentity[i])) return false;
  return true;
}

// A number that reads back bit for bit: a whole number as one, any other by Boost.JSON's
// serializer (the shortest text that reads back to the same double).
void AppendNumber(std::string& out, double number) {
  constexpr double kExact = 9007199254740992.0;  // 2^53: whole numbers below are exact as integers
  const bool negativeZero = number == 0 && std::signbit(number);
  if (number == std::trunc(number) && std::fabs(number) < kExact && !negativeZero) {
    out += std::to_string(static_cast<std::int64_t>(number));
  } else {
    out += json::serialize(json::value(number));
  }
}

void WritePosition(const Product& child, int indent, const Where& where, Writer& writer) {
  const Product::Position& position = child.Placement();
  if (IsIdentity(position)) return;
  writer.Nest(where);
  writer.Member("position", indent);
  writer.Raw("[");
  for (std::size_t i = 0; i < position.size(); ++i) {
    if (!std::isfinite(position[i])) writer.Problem(where.Element(i), "the number is not finite");
    if (i) writer.Raw(", ");
    AppendNumber(writer.Out(), position[i]);
  }
  writer.Raw("]");
}

void WriteChildren(const Product& father, const Document& document, int indent, const Where& where,
                   const std::filesystem::path& folder, Writer& writer) {
  writer.Count(father.Children().size(), where);
  writer.Nest(where);
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Product>& child : father.Children()) {
    const Where at = where.Element(i);
    writer.Raw(i++ ? ",\n" : "\n");
    writer.Raw(pad + "  {");
    writer.Member("instance", indent + 4, true);
    writer.String(child->InstanceName().Bytes(), at.Member("instance"));
    const Product* reference = child->Reference();
    writer.Nest(at);
    if (reference && reference->OwnerDocument() == &document) {
      writer.Nest(at.Member("component"));
      writer.Member("component", indent + 4);
      writer.Raw("{");
      writer.Member("partNumber", indent + 6, true);
      writer.String(reference->PartNumber().Bytes(), at.Member("component").Member("partNumber"));
      if (!reference->Children().empty()) {
        writer.Member("children", indent + 6);
        WriteChildren(*reference, document, indent + 6, at.Member("component").Member("children"), folder, writer);
      }
      writer.Raw("\n" + pad + "    }");
    } else {
      // Another file's root, or a reference not loaded: the file as it was read.
      std::string file = reference ? FileOf(*reference, folder) : child->ReferenceFile();
      if (file.empty()) writer.Problem(at, "the reference of " + Quoted(child->InstanceName().Bytes()) + " is in no file");
      writer.Member("file", indent + 4);
      writer.String(file, at.Member("file"));
      writer.Member("partNumber", indent + 4);
      writer.String(child->PartNumber().Bytes(), at.Member("partNumber"));
    }
    WritePosition(*child, indent + 4, at.Member("position"), writer);
    writer.Raw(" }");
  }
  writer.Raw("\n" + pad + "]");
}

// The document's one root, a reference product of its own, with its tree: components
// inline, other files' roots by their file names.
void WriteRoot(const Document& document, const Where& top, const std::filesystem::path& folder, Writer& writer) {
  const std::vector<CATBaseUnknown_var>& roots = document.Roots();
  if (roots.empty()) return;
  const Where where = top.Member("root");
  if (roots.size() > 1) writer.Problem(where, "the document has " + std::to_string(roots.size()) + " roots, a file holds one");
  const auto* product = roots.front().IsNull() ? nullptr : dynamic_cast<const Product*>(roots.front().get());
  if (!product || product->OwnerDocument() != &document || !product->IsReferenceProduct()) {
    writer.Problem(where, "the document's root is no reference product of its own");
    return;
  }
  writer.Count(1, where);
  writer.Member("root", 2);
  writer.Raw("{");
  writer.Member("partNumber", 4, true);
  writer.String(product->PartNumber().Bytes(), where.Member("partNumber"));
  if (!product->Children().empty()) {
    writer.Member("children", 4);
    WriteChildren(*product, document, 4, where.Member("children"), folder, writer);
  }
  writer.Raw("\n  }");
}

void WritePart(const Document& document, const Where& top, Writer& writer) {
  if (!document.RootContainer().IsPartContainer()) return;
  writer.Count(1, top.Member("part"));
  writer.Member("part", 2);
  writer.Raw("{}");
}

void WriteRootContainer(const Document& document, const Where& top, Writer& writer) {
  const Container& container = document.RootContainer();
  if (container.Features().Size() == 0) return;
  const Where where = top.Member("rootContainer");
  writer.Member("rootContainer", 2);
  writer.Raw("{");
  writer.Member("features", 4, true);
  WriteFeatures(container, 4, where.Member("features"), writer);
  writer.Raw("\n  }");
}

void WriteContainers(const Document& document, const Where& top, Writer& writer) {
  if (document.Containers().Size() == 0) return;
  const Where where = top.Member("containers");
  writer.Count(document.Containers().Size(), where);
  writer.Member("containers", 2);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Container>& container : document.Containers()) {
    const Where at = where.Element(i);
    writer.Raw(i++ ? ",\n    {" : "\n    {");
    writer.Member("name", 6, true);
    writer.String(container->Name(), at.Member("name"));
    writer.Member("type", 6);
    writer.String(container->Type(), at.Member("type"));
    writer.Member("superType", 6);
    writer.String(container->SuperType(), at.Member("superType"));
    if (container->Features().Size() != 0) {
      writer.Member("features", 6);
      WriteFeatures(*container, 6, at.Member("features"), writer);
    }
    writer.Raw("\n    }");
  }
  writer.Raw("\n  ]");
}

// A sample's number in its shortest text that reads back exactly, always with a fraction
// or an exponent so that it reads back as a double (-0 would read as the integer 0).
// Refused when not finite: JSON has no number for NaN or an infinity.
void WriteNumber(double value, const Where& where, Writer& writer) {
  if (!std::isfinite(value)) {
    writer.Problem(where, std::string(std::isnan(value) ? "NaN" : "an infinity") +
                              ", which a document file cannot hold (JSON has no number for it)");
    writer.Raw("null");
    return;
  }
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  std::string_view written(text.data(), static_cast<std::size_t>(end - text.data()));
  writer.Raw(written);
  if (written.find_first_of(".e") == std::string_view::npos) writer.Raw(".0");
}

void WriteReplays(const Document& document, const Where& top, Writer& writer) {
  if (document.Replays().empty()) return;
  const Where where = top.Member("replays");
  writer.Count(document.Replays().size(), where);
  writer.Member("replays", 2);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Replay>& replay : document.Replays()) {
    const Where at = where.Element(i);
    writer.Raw(i++ ? ",\n    {" : "\n    {");
    writer.Member("alias", 6, true);
    writer.String(replay->Alias(), at.Member("alias"));
    if (!replay->Channels().empty()) {
      const Where channelsAt = at.Member("channels");
      writer.Count(replay->Channels().size(), channelsAt);
      writer.Member("channels", 6);
      writer.Raw("[");
      std::size_t c = 0;
      for (const Ref<ReplayChannel>& channel : replay->Channels()) {
        const Where channelAt = channelsAt.Element(c);
        writer.Raw(c++ ? ",\n        { " : "\n        { ");
        if (!channel->IsProductMove()) {
          writer.Raw("\"kind\": \"other\" }");
          continue;
        }
        const Product* moved = channel->Moved();
        const std::string alias = moved ? moved->Alias().Bytes() : std::string();
        if (!moved)
          writer.Problem(channelAt, "a product-move channel without a moved product");
        else if (FindMoved(document, alias) != moved)
          writer.Problem(channelAt, "the moved product " + Quoted(alias) +
                                        " is not the first product of the document's tree of that name");
        writer.Raw("\"productMove\": ");
        writer.String(alias, channelAt.Member("productMove"));
        const std::vector<double>& samples = channel->Samples();
        const std::size_t count = channel->SampleCount();
        if (count != 0) {
          const Where samplesAt = channelAt.Member("samples");
          writer.Count(count, samplesAt);
          writer.Raw(", \"samples\": [");
          for (std::size_t s = 0; s < count; ++s) {
            writer.Raw(s ? ",\n          [" : "\n          [");
            for (std::size_t k = 0; k < 13; ++k) {
              if (k) writer.Raw(", ");
              WriteNumber(samples[s * 13 + k], samplesAt.Element(s).Element(k), writer);
            }
            writer.Raw("]");
          }
          writer.Raw("\n        ]");
        }
        writer.Raw(" }");
      }
      writer.Raw("\n      ]");
    }
    writer.Raw("\n    }");
  }
  writer.Raw("\n  ]");
}

// folder: where the file is written, so that other files are named relative to it.
void WriteDocument(const Document& document, const std::filesystem::path& folder, Writer& writer) {
  const Where where;
  writer.Raw("{");
  writer.Member("format", 2, true);
  writer.String(kFormat, where.Member("format"));
  writer.Member("version", 2);
  writer.Raw(std::to_string(kVersion));
  writer.Member("class", 2);
  const std::string_view className = document.IsA();
  if (className.empty()) writer.Problem(where.Member("class"), "the class is empty");
  writer.String(className, where.Member("class"));
  FeatureIds(document, writer);
  WriteRoot(document, where, folder, writer);
  WritePart(document, where, writer);
  WriteRootContainer(document, where, writer);
  WriteContainers(document, where, writer);
  WriteReplays(document, where, writer);
  if ((className == kProductClass || className == kPartClass) && document.Roots().empty())
    writer.Problem(
        where, "a " + std::string(className) + " document has no root product, and a file of one would not read back");
  if (className == kPartClass && !document.RootContainer().IsPartContainer())
    writer.Problem(where, "a CATPart document has no part, and a file of one would not read back");
  writer.Raw("\n}\n");
}

// The document's text, and in problem why it would not read back within the limits.
std::string CheckedText(const Document& document, const std::string& path, const Limits& limits,
                        std::string& problem) {
  Writer writer(&limits);
  WriteDocument(document, FolderOf(path), writer);
  problem = writer.Problem();
  if (problem.empty() && writer.Out().size() > limits.maxFileBytes)
    problem = "a text of " + std::to_string(writer.Out().size()) + " bytes, more than the limit of " +
              std::to_string(limits.maxFileBytes);
  return std::move(writer.Out());
}

}  // namespace

Ref<Document> Read(std::string_view text, const std::string& source, const CATUnicodeString& storageName,
                   std::string& diagnostic, const Limits& limits, Assembly* assembly) {
  diagnostic.clear();
  if (assembly) assembly->references.clear();
  if (text.size() > limits.maxFileBytes) {
    diagnostic = source + ": " + std::to_string(text.size()) + " bytes, more than the limit of " +
                 std::to_string(limits.maxFileBytes);
    return {};
  }
  if (assembly && text.size() > assembly->maxBytes - assembly->bytes) {
    assembly->overBudget = true;
    diagnostic = source + ": the assembly's budget of " + std::to_string(assembly->maxBytes) +
                 " bytes of file text is exceeded by this file of " + std::to_string(text.size()) + " bytes; " +
                 std::to_string(assembly->bytes) + " were read before it";
    return {};
  }
  // The parsed text lives only while the document is built: one arena, freed at once.
  json::monotonic_resource memory;
  json::parse_options options;
  options.max_depth = limits.maxDepth;
  ExactParser parser(options);
  parser.reset(json::storage_ptr(&memory));
  json::error_code error;
  const std::size_t used = parser.write(text.data(), text.size(), error);
  if (error == json::error::too_deep) {
    diagnostic = source + ": nesting deeper than the limit of " + std::to_string(limits.maxDepth) + ", at byte " +
                 std::to_string(used);
    return {};
  }
  if (error && parser.MemberNamedTwice()) {
    diagnostic = source + ": a member named twice in one object, at byte " + std::to_string(used);
    return {};
  }
  if (error) {
    diagnostic = source + ": no JSON text: " + ParseFailure(text, used, error);
    return {};
  }
  json::value value = parser.release();
  Reader reader(limits, assembly);
  try {
    Ref<Document> document = ReadDocument(value, storageName, reader);
    if (assembly) {
      assembly->bytes += text.size();
      assembly->objects += reader.Elements();
    }
    return document;
  } catch (const Refusal& refusal) {
    if (assembly) assembly->references.clear();
    diagnostic = source + ": " + refusal.text;
    return {};
  }
}

Ref<Document> Load(const std::string& path, const CATUnicodeString& storageName, std::string& diagnostic,
                   const Limits& limits, Assembly* assembly) {
  diagnostic.clear();
  if (assembly) assembly->references.clear();
  std::string bytes;
  files::Identity identity;
  if (!ReadFile(path, limits, bytes, diagnostic, identity)) return {};
  Ref<Document> document = Read(bytes, path, storageName, diagnostic, limits, assembly);
  if (document) document->SetOnDisk({files::Expect::Kind::Same, identity});
  return document;
}

std::string Text(const Document& document) {
  Writer writer(nullptr);
  WriteDocument(document, FolderOf(document.Storage().Bytes()), writer);
  return std::move(writer.Out());
}

std::string Unwritable(const Document& document, const Limits& limits) {
  std::string problem;
  CheckedText(document, document.Storage().Bytes(), limits, problem);
  return problem;
}

bool Store(const Document& document, const std::string& path, std::string& diagnostic, const Limits& limits,
           const files::Expect& expect, files::Identity* written) {
  diagnostic.clear();
  std::string problem;
  const std::string text = CheckedText(document, path, limits, problem);
  if (!problem.empty()) {
    diagnostic = path + ": cannot be written: " + problem;
    return false;
  }
  return files::WriteAtomically(path, text, diagnostic, expect, written);
}

}  // namespace vlx::host::file
