// What the readers and writers of a document file's sections share: where a value lies,
// the checked access to the parsed text (Reader) with its refusals, the text being
// written (Writer) with its problems, the one number writer, and the table of sections
// that the document's reader and writer go through (Document.cpp).
//
// A section is one member of the document's object, with one reader and one writer in a
// file of its own (TreeSection.cpp, ContainerSection.cpp, ReplaySection.cpp; a child's
// placement in PlacementSection.cpp). A new section is one new file with its two
// functions, their declarations below, its names in Members.h and one row of kSections.
//
// Internal to the host: nothing here is exported from its shared library.
//
// Threading: host thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Dom.h"
#include "HostDocumentFile.h"
#include "Members.h"

namespace vlx::host::file {
namespace [[gnu::visibility("hidden")]] detail {

  constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

  // ---- where, and text for diagnostics -------------------------------------------------------

  // Where a value lies in the file, as a chain up to the document: containers[2].name.
  struct Where {
    const Where* up = nullptr;
    std::string_view key;
    std::size_t index = kNoIndex;

    Where Member(std::string_view name) const { return {this, name, kNoIndex}; }
    Where Element(std::size_t i) const { return {this, {}, i}; }
    std::string Text() const;
  };

  // A Where kept after its value is read, for a refusal that may come later: its steps
  // copied (the keys are the format's member names, which live as long as the program).
  // Its text is made only when it is refused.
  class Place {
   public:
    explicit Place(const Where& where);
    std::string Text() const;

   private:
    struct Step {
      std::string_view key;
      std::size_t index;
    };
    static constexpr std::size_t kSteps = 6;  // containers[i].features[j].pointedBy[k]
    std::array<Step, kSteps> steps_{};        // from the document down
    std::size_t depth_ = 0;
    std::string text_;  // the text of a deeper place
  };

  // Appends text as a JSON string. Bytes from 0x20 up pass as they are (UTF-8 included).
  void AppendQuoted(std::string& out, std::string_view text);

  // A piece of outside text, quoted and cut short, for a diagnostic.
  std::string Quoted(std::string_view text);

  // "an object", "a string", ...: what a value is, for a diagnostic.
  std::string KindOf(ValueKind kind);
  template <class V>
  std::string KindOf(V value) {
    return KindOf(value.Kind());
  }

  std::string SystemError(int error);

  // ---- reading -------------------------------------------------------------------------------

  // Why the text is no document, with where it is not.
  struct Refusal {
    std::string text;
  };

  [[noreturn]] void Refuse(const Where& where, const std::string& what);
  [[noreturn]] void RefuseAt(const std::string& where, const std::string& what);

  // Feature ids and the fathers and links that name them, gathered while the containers are
  // read and settled once every feature of the document exists. The ids are views of the
  // parsed text, which lives until they are settled.
  struct FeatureRelations {
    struct Named {
      std::string_view id;
      Place where;  // for a diagnostic
    };
    struct Pending {
      Feature* feature;
      std::optional<Named> father;
      std::vector<Named> pointedBy;
    };
    std::unordered_map<std::string_view, Feature*> byId;
    std::vector<Pending> pending;  // features with a father or pointing objects, in file order
  };

  // The checked access to the parsed text, of either of its forms (Dom.h): types, required members, known members, string
  // lengths and the file's element count.
  class Reader {
   public:
    Reader(const Limits& limits, Assembly* assembly) : limits_(limits), assembly_(assembly) {}

    // An instance of another file's root, made with no reference: the caller loads it.
    void Referenced(Product& instance) const {
      if (assembly_) assembly_->references.push_back(&instance);
    }

    template <class V>
    typename V::Object Object(V value, const Where& where) const {
      if (!value.IsObject()) Refuse(where, "expected an object, found " + KindOf(value));
      return value.GetObject();
    }
    // An array, its elements counted against the file's limit.
    template <class V>
    typename V::Array Array(V value, const Where& where) {
      if (!value.IsArray()) Refuse(where, "expected an array, found " + KindOf(value));
      const typename V::Array array = value.GetArray();
      Count(array.Size(), where);
      return array;
    }
    // A string's text in the parsed text, valid as long as the parsed text.
    template <class V>
    std::string_view StringView(V value, const Where& where) const {
      if (!value.IsString()) Refuse(where, "expected a string, found " + KindOf(value));
      const std::string_view text = value.String();
      if (text.size() > limits_.maxStringBytes)
        Refuse(where, "a string of " + std::to_string(text.size()) + " bytes, more than the limit of " +
                          std::to_string(limits_.maxStringBytes));
      // The host gives names and classes as C strings too, which would end at a NUL.
      if (text.find('\0') != std::string_view::npos) Refuse(where, "a string holding a NUL character");
      return text;
    }
    template <class V>
    std::string String(V value, const Where& where) const {
      return std::string(StringView(value, where));
    }
    template <class O>
    requires requires(const O& o) { o.Find(""); }
    auto Required(const O& object, std::string_view key, const Where& where) const {
      return Required(object.Find(key), key, where);
    }
    template <class O>
    requires requires(const O& o) { o.Find(""); }
    std::string OptionalString(const O& object, std::string_view key, const Where& where, const char* absent) const {
      return OptionalString(object.Find(key), key, where, absent);
    }
    // Refuses a member that is none of known.
    template <class O>
    void OnlyMembers(const O& object, std::initializer_list<std::string_view> known, const Where& where) const {
      OnlyMembers(object, std::span<const std::string_view>(known.begin(), known.size()), where);
    }
    template <class O>
    void OnlyMembers(const O& object, std::span<const std::string_view> known, const Where& where) const {
      for (const auto member : object)
        if (std::find(known.begin(), known.end(), member.key) == known.end()) RefuseUnknown(member.key, known, where);
    }
    // The members of object in the order of known, each null when absent, in one pass over
    // it; a member that is none of known is refused as by OnlyMembers. (The parser has
    // refused a member named twice.)
    template <class O, std::size_t N>
    auto Members(const O& object, const std::array<std::string_view, N>& known, const Where& where) const {
      std::array<decltype((*object.begin()).value), N> found{};
      for (const auto member : object) {
        std::size_t i = 0;
        while (i < N && known[i] != member.key) ++i;
        if (i == N) RefuseUnknown(member.key, known, where);
        found[i] = member.value;
      }
      return found;
    }
    // The value of a required member, found by Members.
    template <class V>
    requires requires(V v) { v.Kind(); }
    V Required(V value, std::string_view key, const Where& where) const {
      if (!value) Refuse(where, "missing member \"" + std::string(key) + '"');
      return value;
    }
    template <class V>
    requires requires(V v) { v.Kind(); }
    std::string OptionalString(V value, std::string_view key, const Where& where, const char* absent) const {
      return value ? String(value, where.Member(key)) : std::string(absent);
    }
    void Count(std::size_t elements, const Where& where);
    std::size_t Elements() const noexcept { return elements_; }

    // The texts of an instance of another file: its file and part number, one text for a
    // run of instances that give the same (the leaves of an assembly naming one part).
    CATUnicodeString FileText(std::string_view text) { return Shared(text, file_); }
    CATUnicodeString PartNumberText(std::string_view text) { return Shared(text, partNumber_); }

    FeatureRelations relations;

   private:
    // Refuses the member key, which is none of known.
    [[noreturn]] static void RefuseUnknown(std::string_view key, std::span<const std::string_view> known,
                                           const Where& where);

    static CATUnicodeString Shared(std::string_view text, CATUnicodeString& last) {
      if (last.Bytes() != text) last = CATUnicodeString(text);
      return last;
    }

    const Limits& limits_;
    Assembly* assembly_;
    std::size_t elements_ = 0;
    CATUnicodeString file_, partNumber_;  // the last of each given
  };

  // A finite number. A number too large for a double (1e999) reads as an infinity, which
  // the writer could not write back: it is refused here, where the file says it.
  template <class V>
  double Number(V value, const Where& where) {
    double number = 0;
    if (value.IsDouble())
      number = value.Double();
    else if (value.IsInt64())
      number = static_cast<double>(value.Int64());
    else if (value.IsUint64())
      number = static_cast<double>(value.Uint64());
    else
      Refuse(where, "expected a number, found " + KindOf(value));
    if (!std::isfinite(number)) Refuse(where, "the number is not finite");
    return number;
  }

  // ---- writing -------------------------------------------------------------------------------

  // The text being written and, when writing is checked against limits, the first reason
  // why it would not read back.
  class Writer {
   public:
    explicit Writer(const Limits* limits) : limits_(limits) {}

    void Raw(std::string_view text) { out_ += text; }
    // "key": .
    void Key(std::string_view key) {
      AppendQuoted(out_, key);
      out_ += ": ";
    }
    // ",\n", the indentation, and "key": .
    void Member(std::string_view key, int indent, bool first = false) {
      if (!first) out_ += ',';
      out_ += '\n';
      out_.append(static_cast<std::size_t>(indent), ' ');
      Key(key);
    }
    void String(std::string_view value, const Where& where);
    // Refuses an object or array at where that would lie deeper than the reader reads
    // (components inside components).
    void Nest(const Where& where);
    void Count(std::size_t elements, const Where& where) {
      if (!limits_) return;
      elements_ += elements;
      if (elements_ > limits_->maxElements)
        Problem(where, "more elements than the limit of " + std::to_string(limits_->maxElements) + " in one file");
    }
    void Problem(const Where& where, const std::string& what);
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

  // The one number writer: the shortest text that reads back to the same double bit for bit
  // (std::to_chars), in one of two forms. Samples are always written with a fraction or an
  // exponent ("1.0", "-0.0", "0.5", "1e+22"), so that they read back as doubles. Positions
  // keep the text they have always had in files: a whole number below 2^53 as an integer
  // ("1", "-20"), any other as its shortest digits and an exponent ("5E-1", "1.05E1",
  // "-0E0", "1E22"), and a number that is not finite (which only an unchecked text holds)
  // as "NaN", "Infinity" or "-Infinity".
  enum class NumberForm { Fraction, Position };
  void AppendNumber(std::string& out, double number, NumberForm form);

  // ---- the sections ----
  // Each reader is a template over the parsed form (Dom.h), made for both in its
  // file.----------------------------------------------------------------------

  // The root and its tree of children (TreeSection.cpp); folder: where the file is written,
  // so that other files are named relative to it.
  template <class V>
  void ReadRoot(V value, const Where& where, Document& document, Reader& reader);
  void WriteRoot(const Document& document, const Where& where, const std::filesystem::path& folder, Writer& writer);

  // A child's placement in its father (PlacementSection.cpp): left out when it is the identity.
  template <class V>
  Product::Position ReadPosition(V value, const Where& where);
  void WritePosition(const Product& child, int indent, const Where& where, Writer& writer);

  // The part, the root container, the applicative containers and their features
  // (ContainerSection.cpp). Ids, fathers and links span every container: FeatureIds gives
  // the writer the ids before any section is written, SettleFeatureRelations links what was
  // read once every section is read.
  template <class V>
  void ReadPart(V value, const Where& where, Document& document, Reader& reader);
  void WritePart(const Document& document, const Where& where, const std::filesystem::path& folder, Writer& writer);
  template <class V>
  void ReadRootContainer(V value, const Where& where, Document& document, Reader& reader);
  void WriteRootContainer(const Document& document, const Where& where, const std::filesystem::path& folder,
                          Writer& writer);
  template <class V>
  void ReadContainers(V value, const Where& where, Document& document, Reader& reader);
  void WriteContainers(const Document& document, const Where& where, const std::filesystem::path& folder, Writer& writer);
  void FeatureIds(const Document& document, Writer& writer);
  void SettleFeatureRelations(Reader& reader);

  // The replays, after the tree: a product-move channel names its moved product by alias
  // (ReplaySection.cpp).
  template <class V>
  void ReadReplays(V value, const Where& where, Document& document, Reader& reader);
  void WriteReplays(const Document& document, const Where& where, const std::filesystem::path& folder, Writer& writer);

  // The pairs allowed to touch: two instance paths each, kept as written
  // (AllowedSection.cpp).
  template <class V>
  void ReadAllowedContacts(V value, const Where& where, Document& document, Reader& reader);
  void WriteAllowedContacts(const Document& document, const Where& where, const std::filesystem::path& folder,
                            Writer& writer);

  // One member of the document's object: its name, and the reader of its value when the
  // file has it (one for each parsed form) and the writer that writes it when the document
  // has content for it.
  template <class V>
  using SectionReader = void (*)(V value, const Where& where, Document& document, Reader& reader);
  struct Section {
    std::string_view member;
    SectionReader<BoostValue> readExact;
#if VLX_HOST_FAST_PARSE
    SectionReader<SimdValue> readFast;
#endif
    void (*write)(const Document& document, const Where& where, const std::filesystem::path& folder, Writer& writer);
  };

  }  // namespace gnu::visibility("hidden")]]detail
  }  // namespace vlx::host::file
