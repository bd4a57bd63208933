// The part, the root container and the applicative containers with their features:
// "part", "rootContainer" and "containers", and the ids, fathers and links of features,
// which span every container of the document.
#include <array>
#include <unordered_set>
#include <utility>

#include "Internal.h"

namespace vlx::host::file::detail {
namespace {

// A feature's "id" (unique in the document), and its "father" and "pointedBy" (ids of
// features anywhere in the document), kept to be settled by SettleFeatureRelations.
template <class V>
void ReadFeatureRelations(V id, V father, V pointedBy, const Where& at, Feature& made, Reader& reader) {
  // Names are only recorded here, not looked up, because a father or pointing object may stand
  // later in the file or in another container.
  FeatureRelations& relations = reader.relations;
  if (id) {
    const std::string_view text = reader.StringView(id, at.Member(member::kId));
    // An empty id has to be refused because the rest of the code takes it to mean that a feature
    // has none, as FeatureIds does.
    if (text.empty()) Refuse(at.Member(member::kId), "the id is empty");
    // The map is shared by the root container and the applicative ones, so a duplicate is caught
    // even when the two features lie in different containers.
    if (!relations.byId.emplace(text, &made).second)
      Refuse(at.Member(member::kId), "a second feature with the id " + Quoted(text));
    made.SetId(std::string(text));
  }
  // A feature with neither member has nothing to settle and gets no pending entry, though its id
  // is already registered for others to name.
  if (!father && !pointedBy) return;
  FeatureRelations::Pending pending{&made, std::nullopt, {}};
  if (father) {
    const Where named = at.Member(member::kFather);
    // The place is stored with the name because an unknown id is found only after reading, when
    // the refusal must still point at this member.
    pending.father = FeatureRelations::Named{reader.StringView(father, named), Place(named)};
  }
  if (pointedBy) {
    const Where list = at.Member(member::kPointedBy);
    const auto ids = reader.Array(pointedBy, list);
    pending.pointedBy.reserve(ids.Size());
    std::size_t i = 0;
    for (const V named : ids) {
      pending.pointedBy.push_back({reader.StringView(named, list.Element(i)), Place(list.Element(i))});
      ++i;
    }
  }
  relations.pending.push_back(std::move(pending));
}

// Works only once every container has been read, since before that an id further on in the file
// would look unknown. An empty name is refused as well, because no empty id ever enters byId.
Feature* FeatureNamed(const FeatureRelations& relations, const FeatureRelations::Named& named) {
  const auto it = relations.byId.find(named.id);
  if (it == relations.byId.end())
    RefuseAt(named.where.Text(), "no feature of the document has the id " + Quoted(named.id));
  return it->second;
}

// The order must match the structured binding in ReadFeatures, which takes the values by position;
// swapping two entries here alone would, for example, read aliases as types.
constexpr std::array kFeatureMembers{member::kId, member::kAlias, member::kType, member::kFather, member::kPointedBy};

template <class V>
void ReadFeatures(V value, const Where& where, Container& container, Reader& reader) {
  std::size_t i = 0;
  for (const V feature : reader.Array(value, where)) {
    const Where at = where.Element(i++);
    const auto [id, alias, type, father, pointedBy] = reader.Members(reader.Object(feature, at), kFeatureMembers, at);
    std::string aliasText = reader.String(reader.Required(alias, member::kAlias, at), at.Member(member::kAlias));
    // The feature must exist before its relations are read, because byId and the pending entry
    // both hold its address.
    Feature* made = container.NewFeature(std::move(aliasText),
                                         reader.OptionalString(type, member::kType, at, value::kDefaultFeatureType));
    ReadFeatureRelations<V>(id, father, pointedBy, at, *made, reader);
  }
}

// The id of a feature that another one names; a problem when it is none of the document's.
const std::string& IdOf(const Feature& feature, const char* what, const Feature& naming, const Where& where,
                        Writer& writer) {
  // The function returns a reference, so the empty string must outlive the call. It lets writing
  // go on after the problem is recorded.
  static const std::string kNone;
  const auto id = writer.featureIds.find(&feature);
  if (id != writer.featureIds.end()) return id->second;
  writer.Problem(where, "the " + std::string(what) + " of " + Quoted(naming.Alias()) + ", " + Quoted(feature.Alias()) +
                            ", is in no container of this document");
  return kNone;
}

// Both members are optional for the reader, so a feature without a father or without pointing
// objects simply omits them. The ids come from writer.featureIds, which FeatureIds must have
// filled beforehand.
void WriteFeatureRelations(const Feature& feature, const Where& at, Writer& writer) {
  if (const Feature* father = feature.Father()) {
    writer.Raw(", ");
    writer.Key(member::kFather);
    writer.String(IdOf(*father, "father", feature, at.Member(member::kFather), writer), at.Member(member::kFather));
  }
  if (feature.PointedBy().Empty()) return;
  const Where list = at.Member(member::kPointedBy);
  // Links count towards the writer's total just as features and containers do.
  writer.Count(feature.PointedBy().Size(), list);
  writer.Raw(", ");
  writer.Key(member::kPointedBy);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Feature* pointer : feature.PointedBy()) {
    if (i) writer.Raw(", ");
    writer.String(IdOf(*pointer, "pointing object", feature, list.Element(i), writer), list.Element(i));
    ++i;
  }
  writer.Raw("]");
}

// The indent is that of the line on which the "[" stands. With 6, as WriteContainers passes,
// features start at column 8 and the closing "]" at column 6.
void WriteFeatures(const Container& container, int indent, const Where& where, Writer& writer) {
  writer.Count(container.Features().Size(), where);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Feature>& feature : container.Features()) {
    const Where at = where.Element(i);
    writer.Raw(i++ ? ",\n" : "\n");
    writer.Out().append(static_cast<std::size_t>(indent + 2), ' ');
    writer.Raw("{ ");
    // The id is taken from the map, not from the feature, because a generated id exists only
    // there. A feature without an entry is named by no other and is written without an id.
    const auto id = writer.featureIds.find(feature.get());
    if (id != writer.featureIds.end()) {
      writer.Key(member::kId);
      writer.String(id->second, at.Member(member::kId));
      writer.Raw(", ");
    }
    writer.Key(member::kAlias);
    writer.String(feature->Alias(), at.Member(member::kAlias));
    writer.Raw(", ");
    writer.Key(member::kType);
    writer.String(feature->Type(), at.Member(member::kType));
    WriteFeatureRelations(*feature, at, writer);
    writer.Raw(" }");
  }
  writer.Raw("\n");
  writer.Out().append(static_cast<std::size_t>(indent), ' ');
  writer.Raw("]");
}

}  // namespace

// The section's presence is its whole meaning: the object must have no members, and an empty one
// makes the root container a part container.
template <class V>
void ReadPart(V value, const Where& where, Document& document, Reader& reader) {
  reader.OnlyMembers(reader.Object(value, where), {}, where);
  reader.Count(1, where);
  document.MakePartContainer();
}

void WritePart(const Document& document, const Where& where, const std::filesystem::path&, Writer& writer) {
  if (!document.RootContainer().IsPartContainer()) return;
  writer.Count(1, where);
  writer.Member(member::kPart, 2);
  writer.Raw("{}");
}

// The root container belongs to the document already, so its features are added to it and no
// container is made. An object without features is accepted and adds nothing.
template <class V>
void ReadRootContainer(V value, const Where& where, Document& document, Reader& reader) {
  const auto container = reader.Object(value, where);
  reader.OnlyMembers(container, {member::kFeatures}, where);
  if (const V features = container.Find(member::kFeatures))
    ReadFeatures(features, where.Member(member::kFeatures), document.RootContainer(), reader);
}

void WriteRootContainer(const Document& document, const Where& where, const std::filesystem::path&, Writer& writer) {
  const Container& container = document.RootContainer();
  if (container.Features().Size() == 0) return;
  writer.Member(member::kRootContainer, 2);
  writer.Raw("{");
  // The true goes with the first member of a newly opened object, here and in WriteContainers.
  writer.Member(member::kFeatures, 4, true);
  WriteFeatures(container, 4, where.Member(member::kFeatures), writer);
  writer.Raw("\n  }");
}

// Read by position in ReadContainers, so this order and that of the binding there must change
// together.
constexpr std::array kContainerMembers{member::kName, member::kType, member::kSuperType, member::kFeatures};

template <class V>
void ReadContainers(V value, const Where& where, Document& document, Reader& reader) {
  std::size_t i = 0;
  for (const V container : reader.Array(value, where)) {
    const Where at = where.Element(i++);
    const auto [nameValue, typeValue, superTypeValue, features] =
        reader.Members(reader.Object(container, at), kContainerMembers, at);
    std::string name = reader.String(reader.Required(nameValue, member::kName, at), at.Member(member::kName));
    // The name is checked before the container is made, so the document never holds two read
    // containers of one name.
    if (document.FindContainer(name)) Refuse(at.Member(member::kName), "a second container named " + Quoted(name));
    std::string type = reader.String(reader.Required(typeValue, member::kType, at), at.Member(member::kType));
    std::string superType = reader.OptionalString(superTypeValue, member::kSuperType, at, value::kDefaultSuperType);
    Container* made = document.NewContainer(std::move(name), std::move(type), std::move(superType));
    // The features' ids and relations join those of the containers read before, which is what lets
    // them name one another across containers.
    if (features) ReadFeatures(features, at.Member(member::kFeatures), *made, reader);
  }
}

void WriteContainers(const Document& document, const Where& where, const std::filesystem::path&, Writer& writer) {
  if (document.Containers().Size() == 0) return;
  writer.Count(document.Containers().Size(), where);
  writer.Member(member::kContainers, 2);
  writer.Raw("[");
  std::size_t i = 0;
  for (const Ref<Container>& container : document.Containers()) {
    const Where at = where.Element(i);
    writer.Raw(i++ ? ",\n    {" : "\n    {");
    writer.Member(member::kName, 6, true);
    writer.String(container->Name(), at.Member(member::kName));
    writer.Member(member::kType, 6);
    writer.String(container->Type(), at.Member(member::kType));
    writer.Member(member::kSuperType, 6);
    writer.String(container->SuperType(), at.Member(member::kSuperType));
    // An empty list is omitted, and the reader takes a missing one as a container without
    // features.
    if (container->Features().Size() != 0) {
      writer.Member(member::kFeatures, 6);
      WriteFeatures(*container, 6, at.Member(member::kFeatures), writer);
    }
    writer.Raw("\n    }");
  }
  writer.Raw("\n  ]");
}

// The template bodies are defined in this source file, so the instantiations other source files
// link against must be named here, one for each kind of JSON value that is built.
template void ReadPart(BoostValue, const Where&, Document&, Reader&);
#if VLX_HOST_FAST_PARSE
template void ReadPart(SimdValue, const Where&, Document&, Reader&);
#endif
template void ReadRootContainer(BoostValue, const Where&, Document&, Reader&);
#if VLX_HOST_FAST_PARSE
template void ReadRootContainer(SimdValue, const Where&, Document&, Reader&);
#endif
template void ReadContainers(BoostValue, const Where&, Document&, Reader&);
#if VLX_HOST_FAST_PARSE
template void ReadContainers(SimdValue, const Where&, Document&, Reader&);
#endif

// The ids of the document's features: each feature keeps the one it has, and one that
// others name (a father, a pointing object) and has none gets "f1", "f2", ..., one that
// no feature has. Two features of one id are a problem.
void FeatureIds(const Document& document, Writer& writer) {
  // The root container comes first, then the others in document order, which also fixes the order
  // in which new ids are given out.
  std::vector<const Container*> containers{&document.RootContainer()};
  for (const Ref<Container>& container : document.Containers()) containers.push_back(container.get());
  // All existing ids are gathered before the first new one is made; in a single pass, a generated
  // "f1" could collide with an "f1" kept by a later feature.
  std::unordered_set<std::string_view> taken;
  for (const Container* container : containers)
    for (const Ref<Feature>& feature : container->Features()) {
      if (feature->Id().empty()) continue;
      if (!taken.insert(feature->Id()).second)
        writer.Problem(Where{}, "a second feature with the id " + Quoted(feature->Id()));
      // The map is keyed by the feature's address, so both features of a duplicate id get an entry
      // and writing can continue after the problem.
      writer.featureIds.emplace(feature.get(), feature->Id());
    }
  std::size_t next = 0;
  for (const Container* container : containers)
    for (const Ref<Feature>& feature : container->Features()) {
      // Having components means being named as a father, and pointing to something means being
      // named in another's "pointedBy". A feature with neither needs no id.
      if (!feature->Id().empty() || (feature->Components().Empty() && feature->PointsTo().Empty())) continue;
      std::string id;
      do {
        id.assign(1, 'f');
        // The counter is never reset, so new ids cannot repeat among themselves and need not be
        // added to taken. With "f1" and "f3" taken, the first feature in need gets "f2" and the
        // next "f4".
        id += std::to_string(++next);
      } while (taken.count(id));
      writer.featureIds.emplace(feature.get(), std::move(id));
    }
}

// Gives every feature read its father and links. Fathers are given ancestors first, so
// that no feature has components yet when it gets its father (the host's cycle check then
// costs nothing); a cycle of fathers is refused.
void SettleFeatureRelations(Reader& reader) {
  FeatureRelations& relations = reader.relations;
  // Every father is looked up before the first SetFather, so an unknown id is refused while no
  // father is set yet. The stored pointers lead into relations.pending, which must not change
  // while this map is in use.
  std::unordered_map<const Feature*, std::pair<Feature*, const FeatureRelations::Named*>> fatherOf;
  for (const FeatureRelations::Pending& pending : relations.pending)
    if (pending.father)
      fatherOf.emplace(pending.feature, std::pair{FeatureNamed(relations, *pending.father), &*pending.father});
  // Climbing marks a feature on the chain being followed now, Placed one whose father is set. A
  // finished climb turns its whole chain to Placed, so meeting Climbing again always means a
  // cycle.
  enum class State { Climbing, Placed };
  std::unordered_map<const Feature*, State> state;
  std::vector<Feature*> chain;
  for (const FeatureRelations::Pending& pending : relations.pending) {
    if (!pending.father) continue;
    chain.clear();
    // Climbs from the feature towards its topmost ancestor. If C has father B and B has father A,
    // starting at C collects C, B and stops at A, which has no father. A later start at B finds it
    // Placed and leaves the chain empty.
    for (Feature* up = pending.feature;;) {
      const auto known = state.find(up);
      if (known != state.end()) {
        // A feature that names itself is caught here too, on the second turn of the loop.
        if (known->second == State::Climbing)
          RefuseAt(fatherOf.at(up).second->where.Text(), "the fathers of " + Quoted(up->Alias()) + " form a cycle");
        break;
      }
      const auto father = fatherOf.find(up);
      if (father == fatherOf.end()) break;  // the top of the chain
      state.emplace(up, State::Climbing);
      chain.push_back(up);
      up = father->second.first;
    }
    // The chain runs from descendant to ancestor, so it is walked backwards: in the example B gets
    // A first, while B has no components, and then C gets B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      (*it)->SetFather(fatherOf.at(*it).first);
      state[*it] = State::Placed;
    }
  }
  // Links are made in a second pass, in file order, after all fathers are in place.
  for (const FeatureRelations::Pending& pending : relations.pending) {
    for (const FeatureRelations::Named& named : pending.pointedBy) {
      Feature* pointer = FeatureNamed(relations, named);
      // Must come before LinkTo, which is what puts the pointer into PointedBy; for a list "a",
      // "b", "a" the third name is refused.
      if (pending.feature->PointedBy().Contains(pointer))
        RefuseAt(named.where.Text(), Quoted(named.id) + " is named twice");
      // The file lists a link at the feature pointed to, but it is made from the pointing one, so
      // the roles are turned round here.
      pointer->LinkTo(pending.feature);
    }
  }
}

}  // namespace vlx::host::file::detail
