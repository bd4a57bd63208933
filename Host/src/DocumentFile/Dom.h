// The two parsed forms of a document file's text that the section readers read, behind
// one small interface: Boost.JSON's value (the exact parser's, which says why a text is
// refused) and simdjson's DOM (the fast parse of a text that both parsers read alike).
// A value is a handle, copied freely; a null handle is a member that is absent.
//
//   value.Kind(), IsObject(), IsArray(), IsString(), IsInt64(), IsUint64(), IsDouble()
//   value.String(), Int64(), Uint64(), Double()       (of a value of that kind)
//   value.GetObject().Find(key), for (auto m : object) (m.key, m.value: in the file's order)
//   value.GetArray().Size(), for (auto v : array)
//
// Internal to the host. Threading: host thread only.
#pragma once

#include "HostExactJson.h"  // VLX_HOST_FAST_PARSE
#if VLX_HOST_FAST_PARSE
#include <simdjson.h>
#endif

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vlx::host::file::detail {

// What a value is, for a diagnostic.
enum class ValueKind { Object, Array, String, Bool, Null, Number };

// ---- Boost.JSON ----------------------------------------------------------------------------

class BoostObject;
class BoostArray;

// Points into the json::value that ReadExact keeps on its stack until Build returns, so neither a
// handle nor a view taken from it may outlive that read. On a null handle only operator bool may
// be called: everything else dereferences value_.
class BoostValue {
 public:
  BoostValue() = default;
  explicit BoostValue(const boost::json::value* value) noexcept : value_(value) {}

  using Object = BoostObject;
  using Array = BoostArray;

  // Tells presence, not truth: in {"part": null} the member is present, and Kind() gives Null, so
  // a reader sees a value of the wrong kind and not a missing one.
  explicit operator bool() const noexcept { return value_ != nullptr; }
  ValueKind Kind() const noexcept {
    switch (value_->kind()) {
      case boost::json::kind::object:
        return ValueKind::Object;
      case boost::json::kind::array:
        return ValueKind::Array;
      case boost::json::kind::string:
        return ValueKind::String;
      case boost::json::kind::bool_:
        return ValueKind::Bool;
      case boost::json::kind::null:
        return ValueKind::Null;
      // int64, uint64 and double all end here; the Is tests below tell them apart.
      default:
        return ValueKind::Number;
    }
  }
  bool IsObject() const noexcept { return value_->is_object(); }
  bool IsArray() const noexcept { return value_->is_array(); }
  bool IsString() const noexcept { return value_->is_string(); }
  bool IsInt64() const noexcept { return value_->is_int64(); }
  bool IsUint64() const noexcept { return value_->is_uint64(); }
  bool IsDouble() const noexcept { return value_->is_double(); }
  // Unchecked, as are the other getters: the caller must have tested the kind first. The view
  // carries its length, so a NUL inside the string survives for Reader::StringView to find.
  std::string_view String() const noexcept { return value_->get_string(); }
  std::int64_t Int64() const noexcept { return value_->get_int64(); }
  std::uint64_t Uint64() const noexcept { return value_->get_uint64(); }
  double Double() const noexcept { return value_->get_double(); }
  // Defined after BoostObject and BoostArray, since returning them by value needs their complete
  // types.
  Object GetObject() const noexcept;
  Array GetArray() const noexcept;

 private:
  const boost::json::value* value_ = nullptr;
};

// Has the same field names as SimdMember, so that Reader's templates can loop over either form
// with one body.
struct BoostMember {
  std::string_view key;
  BoostValue value;
};
class BoostObject {
 public:
  explicit BoostObject(const boost::json::object& object) noexcept : object_(&object) {}
  // if_contains gives a null pointer for an absent key, which becomes the null handle as it is.
  BoostValue Find(std::string_view key) const noexcept { return BoostValue(object_->if_contains(key)); }
  // Holds just what a range-based for needs (*, ++ and !=); it is no standard iterator for the
  // algorithms.
  class Iterator {
   public:
    explicit Iterator(const boost::json::key_value_pair* at) noexcept : at_(at) {}
    BoostMember operator*() const noexcept { return {at_->key(), BoostValue(&at_->value())}; }
    Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept { return at_ != other.at_; }

   private:
    const boost::json::key_value_pair* at_;
  };
  Iterator begin() const noexcept { return Iterator(object_->begin()); }
  Iterator end() const noexcept { return Iterator(object_->end()); }

 private:
  const boost::json::object* object_;
};
class BoostArray {
 public:
  explicit BoostArray(const boost::json::array& array) noexcept : array_(&array) {}
  std::size_t Size() const noexcept { return array_->size(); }
  class Iterator {
   public:
    explicit Iterator(const boost::json::value* at) noexcept : at_(at) {}
    BoostValue operator*() const noexcept { return BoostValue(at_); }
    Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept { return at_ != other.at_; }

   private:
    const boost::json::value* at_;
  };
  // Plain pointers into the array's storage; for an empty array both ends are equal and a loop
  // does not run.
  Iterator begin() const noexcept { return Iterator(array_->data()); }
  Iterator end() const noexcept { return Iterator(array_->data() + array_->size()); }

 private:
  const boost::json::array* array_;
};

// Keeps the address of the object inside the tree, so nothing is copied. IsObject() must hold
// before the call, as Reader::Object makes sure.
inline BoostObject BoostValue::GetObject() const noexcept { return BoostObject(value_->get_object()); }
inline BoostArray BoostValue::GetArray() const noexcept { return BoostArray(value_->get_array()); }

#if VLX_HOST_FAST_PARSE
// ---- simdjson ------------------------------------------------------------------------------

class SimdObject;
class SimdArray;

// The tree belongs to the simdjson parser that made it, and that parser's next parse overwrites
// it. ReadFast therefore marks its parser busy while the document is built, and a read within that
// read takes another one.
class SimdValue {
 public:
  SimdValue() = default;
  // The one way to a present value: the default constructor leaves present_ false, with an element
  // that belongs to no parsed text and must not be asked for its type.
  explicit SimdValue(simdjson::dom::element element) noexcept : element_(element), present_(true) {}

  using Object = SimdObject;
  using Array = SimdArray;

  explicit operator bool() const noexcept { return present_; }
  ValueKind Kind() const noexcept {
    switch (element_.type()) {
      case simdjson::dom::element_type::OBJECT:
        return ValueKind::Object;
      case simdjson::dom::element_type::ARRAY:
        return ValueKind::Array;
      case simdjson::dom::element_type::STRING:
        return ValueKind::String;
      case simdjson::dom::element_type::BOOL:
        return ValueKind::Bool;
      case simdjson::dom::element_type::NULL_VALUE:
        return ValueKind::Null;
      default:
        return ValueKind::Number;
    }
  }
  bool IsObject() const noexcept { return element_.type() == simdjson::dom::element_type::OBJECT; }
  bool IsArray() const noexcept { return element_.type() == simdjson::dom::element_type::ARRAY; }
  bool IsString() const noexcept { return element_.type() == simdjson::dom::element_type::STRING; }
  bool IsInt64() const noexcept { return element_.type() == simdjson::dom::element_type::INT64; }
  // simdjson gives a whole number this type only when it does not fit a signed one: 1 is INT64,
  // 9223372036854775808 (2^63) is UINT64.
  bool IsUint64() const noexcept { return element_.type() == simdjson::dom::element_type::UINT64; }
  bool IsDouble() const noexcept { return element_.type() == simdjson::dom::element_type::DOUBLE; }
  // value_unsafe drops the error code, so a value of another kind would go unnoticed here: test
  // the kind first. The view lies in the parser's own string buffer and not in the file's text,
  // which is why ReadFast can free the text before Build.
  std::string_view String() const noexcept { return element_.get_string().value_unsafe(); }
  std::int64_t Int64() const noexcept { return element_.get_int64().value_unsafe(); }
  std::uint64_t Uint64() const noexcept { return element_.get_uint64().value_unsafe(); }
  double Double() const noexcept { return element_.get_double().value_unsafe(); }
  Object GetObject() const noexcept;
  Array GetArray() const noexcept;

 private:
  simdjson::dom::element element_;
  bool present_ = false;
};

struct SimdMember {
  std::string_view key;
  SimdValue value;
};
class SimdObject {
 public:
  explicit SimdObject(simdjson::dom::object object) noexcept : object_(object) {}
  // at_key compares the keys from the first member on, so each call costs a walk over the object;
  // Reader::Members finds several in one pass. Any error, such as an absent key, becomes the null
  // handle.
  SimdValue Find(std::string_view key) const noexcept {
    simdjson::dom::element found;
    return object_.at_key(key).get(found) == simdjson::SUCCESS ? SimdValue(found) : SimdValue();
  }
  class Iterator {
   public:
    explicit Iterator(simdjson::dom::object::iterator at) noexcept : at_(at) {}
    SimdMember operator*() const noexcept { return {at_.key(), SimdValue(at_.value())}; }
    // Steps over the whole value of the member, however deeply nested, to the next key of this
    // object.
    Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept { return at_ != other.at_; }

   private:
    simdjson::dom::object::iterator at_;
  };
  Iterator begin() const noexcept { return Iterator(object_.begin()); }
  Iterator end() const noexcept { return Iterator(object_.end()); }

 private:
  simdjson::dom::object object_;
};
class SimdArray {
 public:
  explicit SimdArray(simdjson::dom::array array) noexcept : array_(array), size_(array.size()) {
    // The tape holds a size of at most 0xFFFFFF: a larger array is counted.
    if (size_ >= 0xFFFFFF) {
      // Counted afresh, because the size given is only a lower bound: 20000000 elements are
      // reported as 16777215, and Reader::Array would count too few against the limit. An array of
      // exactly 16777215 is walked too and comes out the same.
      size_ = 0;
      for ([[maybe_unused]] simdjson::dom::element element : array_) ++size_;
    }
  }
  // Kept from the constructor, so that asking again does not repeat the walk over a very large
  // array.
  std::size_t Size() const noexcept { return size_; }
  class Iterator {
   public:
    explicit Iterator(simdjson::dom::array::iterator at) noexcept : at_(at) {}
    SimdValue operator*() const noexcept { return SimdValue(*at_); }
    Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept { return at_ != other.at_; }

   private:
    simdjson::dom::array::iterator at_;
  };
  Iterator begin() const noexcept { return Iterator(array_.begin()); }
  Iterator end() const noexcept { return Iterator(array_.end()); }

 private:
  simdjson::dom::array array_;
  std::size_t size_;
};

inline SimdObject SimdValue::GetObject() const noexcept { return SimdObject(element_.get_object().value_unsafe()); }
// Each call makes a new SimdArray and so repeats the count of a very large array: keep the result
// instead of calling again. IsArray() must hold first.
inline SimdArray SimdValue::GetArray() const noexcept { return SimdArray(element_.get_array().value_unsafe()); }
#endif  // VLX_HOST_FAST_PARSE

}  // namespace vlx::host::file::detail
