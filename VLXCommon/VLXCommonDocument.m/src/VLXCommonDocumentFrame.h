// The call frame that every exported function runs in.
//
// An exported function reads:
//
//     VORLIX_ERROR VLXSomething(const CATBaseUnknown_var& ispX, bool& obY)
//     {
//       return vlx::frame::Run(kUnit, "VLXSomething", __LINE__, [&](VORLIX_ERROR& result) {
//         obY = false;                                             // outputs reset first
//         VLX_FAIL_IF(!ispX, vlx::key::NULLPointer, u"ispX");      // a check: record and stop
//         VLX_RETURN_IF_FAILED(VLXOther(ispX, obY));               // a callee: pass its record up
//       });
//     }
//
// Run empties the result, arms the host's error context and runs the body. A host
// raise ends the body; the frame turns it into the result (a CATError through
// CAAErrorToVLXKernelError, anything else into "VLXCatchUnknownError" with the catch
// text). __LINE__ at the Run call is the line of the function's catch. Language
// exceptions pass through untouched.
//
// While a trace is written (VLXTrace.h) the frame takes a path of its own, out of line:
// the call's line names the function and its arguments' kinds (read from the function's
// signature as the compiler gives it) and holds its result and record. Otherwise the
// trace costs the frame one predictable branch.
//
// The keys (vlx::key::X) come from the error kernel's one list (VLXKeys.def), which
// gives each its text, severity and number of parameters; VLX_FAIL_IF and VLX_RECORD
// with the wrong number of parameters for their key do not compile.
//
// Threading: every exported function runs on the host's thread, one call at a time.
// The frame holds no state and takes no lock; the error context it arms, the error
// kernel and the host's objects are all used from that thread only.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CAAErrorToVLXKernelError.h"
#include "CATError.h"
#include "CVlxError.h"
#include "CVlxString.h"
#include "VLXErrorKernel.h"
#include "VLXKeys.h"
#include "VLXTrace.h"

namespace vlx::frame {

// A source unit of the library.
struct Unit {
  const char* path;  // the unit's path in the repository
  bool kinematics;   // host errors are converted with an empty path and the line -1
};

namespace detail {

// A record's parameter as a check gives it: literal text or a string of the caller's.
// Only the pointer travels, so the check's own path builds no string.
class Parameter {
 public:
  Parameter(const char16_t* text) noexcept : text_(text) {}           // NOLINT(google-explicit-constructor)
  Parameter(const CVlxString& string) noexcept : string_(&string) {}  // NOLINT(google-explicit-constructor)
  CVlxString Get() const { return string_ ? *string_ : CVlxString(text_); }

 private:
  const char16_t* text_ = nullptr;
  const CVlxString* string_ = nullptr;
};

// Record-making, out of line and in the cold section: a failure is rare, and its
// strings would otherwise widen the stack frame of every function's success path.
[[gnu::cold]] [[gnu::noinline]] inline VORLIX_ERROR MakeRecord(const char16_t* key,
                                                               CVlxError::enumVlxErrorSeverity severity,
                                                               const char* file, int line) {
  return VLXErrorKernelAdd0(key, file, line, severity);
}
[[gnu::cold]] [[gnu::noinline]] inline VORLIX_ERROR MakeRecord(const char16_t* key,
                                                               CVlxError::enumVlxErrorSeverity severity,
                                                               const char* file, int line, Parameter parameter1) {
  return VLXErrorKernelAdd1(key, file, line, severity, parameter1.Get());
}
[[gnu::cold]] [[gnu::noinline]] inline VORLIX_ERROR MakeRecord(const char16_t* key,
                                                               CVlxError::enumVlxErrorSeverity severity,
                                                               const char* file, int line, Parameter parameter1,
                                                               Parameter parameter2) {
  return VLXErrorKernelAdd2(key, file, line, severity, parameter1.Get(), parameter2.Get());
}

}  // namespace detail

// Records a failure of key through the error kernel (VLXErrorKernelAdd0/1/2). A key
// given the wrong number of parameters does not compile.
template <unsigned N, class... Parameters>
[[nodiscard]] VORLIX_ERROR Record(const key::Key<N>& key, const char* file, int line, const Parameters&... parameters) {
  static_assert(sizeof...(Parameters) == N, "this key takes a different number of parameters");
  if constexpr (sizeof...(Parameters) != N) {
    return {};  // not reached: the assertion above fails
  } else {
    static_assert(N <= 2, "a record takes at most two parameters");
    return detail::MakeRecord(key.text, key.severity, file, line, detail::Parameter(parameters)...);
  }
}

// Whether result holds a record of key (read through the record's own key).
template <unsigned N>
[[nodiscard]] bool HasKey(const VORLIX_ERROR& result, const key::Key<N>& key) {
  return !result.IsNull() && result->GetKey() == key.text;
}

// An expected failure: when result holds a record of key, the record (and every record
// made before it) is withdrawn from the kernel and result emptied, so that the caller
// goes on as on success. Answers whether it did; any other result is left as it is.
template <unsigned N>
bool WithdrawExpected(VORLIX_ERROR& result, const key::Key<N>& key) {
  if (!HasKey(result, key)) return false;
  VLXErrorKernelRemoveErrorAndAllPreceding(result);
  result.Reset();
  return true;
}

// The caught object as a host error; null when it is none, or when even the kind
// test raises (then it is treated as unknown rather than let out of the frame).
[[nodiscard]] inline CATError* AsHostError(CATBaseUnknown* object) {
  if (!object) return nullptr;
  try {
    if (!object->IsAKindOf(CATError::ClassName())) return nullptr;
  } catch (const CATRaisedObject&) {
    return nullptr;
  }
  return dynamic_cast<CATError*>(object);
}

// The result for a raise caught by the frame of a function of unit. The conversion
// reads the error through its own operations, which may raise in turn; such an error
// is reported like an object that is no error, so nothing leaves the frame. Out of line
// and cold, like record-making.
[[nodiscard]] [[gnu::cold]] [[gnu::noinline]] inline VORLIX_ERROR ConvertCaught(const CATRaisedObject& raised,
                                                                                const Unit& unit, const char* catchText,
                                                                                int catchLine) {
  if (CATError* error = AsHostError(raised.Object())) {
    try {
      if (unit.kinematics) return CAAErrorToVLXKernelError(error, CVlxString(), -1);
      return CAAErrorToVLXKernelError(error, CVlxString(unit.path), catchLine);
    } catch (const CATRaisedObject&) {
    }
  }
  return Record(key::CatchUnknownError, unit.path, catchLine, CVlxString(catchText));
}

#if !defined(VLX_FRAME_BARE)

namespace detail {

// A traced function: its name and the kinds of its arguments.
struct Signature {
  std::string name;
  std::vector<std::string> kinds;
};

// The kind of an argument of type (as the compiler spells it): what it holds, and "-out"
// for a reference the function may write.
inline std::string ArgumentKind(std::string_view type) {
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  const bool constant = type.starts_with("const ");
  const bool out = !constant && type.ends_with("&") && !type.ends_with("&&");
  const auto has = [&](std::string_view part) { return type.find(part) != std::string_view::npos; };
  std::string kind;
  if (has("CVlxString"))
    kind = "text";
  else if (has("vector<") || has("CATListValCATBaseUnknown_var"))
    kind = "objects";
  else if (has("set<"))
    kind = "kinematics-products";
  else if (has("CVlxProductItf"))
    kind = "kinematics-product";
  else if (has("CVlxSystemItf"))
    kind = "kinematics-system";
  else if (has("_var"))
    kind = "object";
  else if (has("bool"))
    kind = "flag";
  else if (has("int") || has("long") || has("double"))
    kind = "number";
  else
    kind = std::string(type);
  return out ? kind + "-out" : kind;
}

// "VORLIX_ERROR VLXDocumentOpen(const CVlxString&, CATBaseUnknown_var&, const bool&)"
// gives VLXDocumentOpen and text, object-out, flag.
[[gnu::cold]] inline Signature ParseSignature(std::string_view signature) {
  Signature parsed;
  const std::size_t open = signature.find('(');
  const std::size_t close = signature.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    parsed.name = std::string(signature);
    return parsed;
  }
  std::string_view name = signature.substr(0, open);
  if (const std::size_t cut = name.find_last_of(" :"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  parsed.name = std::string(name);
  const std::string_view parameters = signature.substr(open + 1, close - open - 1);
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= parameters.size(); ++i) {
    const char c = i < parameters.size() ? parameters[i] : ',';
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == ',' && depth == 0) {
      const std::string_view type = parameters.substr(start, i - start);
      if (type.find_first_not_of(' ') != std::string_view::npos) parsed.kinds.push_back(ArgumentKind(type));
      start = i + 1;
    }
  }
  return parsed;
}

// The call's end in the trace: its result and record.
[[gnu::cold]] [[gnu::noinline]] inline void EndTracedCall(const VORLIX_ERROR& result) {
  if (result.IsNull()) {
    seam::trace::EndCall("ok", nullptr);
    return;
  }
  seam::trace::Record record;
  record.key = result->Key().ToString().Str();
  for (const CVlxString& parameter : result->Parameters()) record.parameters.push_back(parameter.ToString().Str());
  record.severity = result->Severity() == CVlxError::VlxSeverityWarning ? "warning" : "error";
  record.file = result->File();
  record.line = result->Line();
  seam::trace::EndCall(record.key, &record);
}

// Ends the call's line when a language exception leaves the frame.
struct TracedCallScope {
  bool ended = false;
  ~TracedCallScope() {
    if (!ended) seam::trace::EndCall("exception", nullptr);
  }
};

}  // namespace detail

// The frame while a trace is written: the same as Run, between the call's trace lines.
template <class Body>
[[nodiscard]] [[gnu::cold]] [[gnu::noinline]] VORLIX_ERROR RunTraced(const Unit& unit, const char* catchText,
                                                                     int catchLine, Body& body,
                                                                     const char* signature) {
  static const detail::Signature kSignature = detail::ParseSignature(signature);
  seam::trace::BeginCall(kSignature.name, kSignature.kinds);
  detail::TracedCallScope scope;
  VORLIX_ERROR result;
  {
    CATXHContext context;
    try {
      body(result);
    } catch (const CATRaisedObject& raised) {
      result = ConvertCaught(raised, unit, catchText, catchLine);
    }
  }
  scope.ended = true;
  detail::EndTracedCall(result);
  return result;
}

// Flattened: the body, and whatever it calls that the unit defines (another exported
// function of the unit, with its own frame), is inlined into the frame, and the frame
// into the function. Left to the inliner, the catch's landing pads make the frame and
// its callers too big to inline, so each call would pay a call of the frame, the body's
// captures spilled to the stack, and a call of each callee of the unit. What is left is
// arming the context, the catch costing nothing until a raise. Record-making and the
// conversion of a raise stay out of line (noinline).
template <class Body>
[[nodiscard]] [[gnu::flatten]] inline VORLIX_ERROR Run(const Unit& unit, const char* catchText, int catchLine,
                                                       Body&& body,
                                                       std::source_location where = std::source_location::current()) {
  if (seam::trace::On()) [[unlikely]]
    return RunTraced(unit, catchText, catchLine, body, where.function_name());
  VORLIX_ERROR result;
  {
    CATXHContext context;
    try {
      body(result);
    } catch (const CATRaisedObject& raised) {
      result = ConvertCaught(raised, unit, catchText, catchLine);
    }
  }
  return result;
}

#else

// The frame reduced to its body, for the benchmark's baselines (VLX_FRAME_BARE, never
// in the library's own build): no error context, no catch, and a failed check makes
// no record. Its result is a handle on a record of the key that the kernel never holds
// (sequence 0, so that withdrawing it removes nothing), which stops the callers as a
// record does and which HasKey and WithdrawExpected read alike.
template <class Body>
[[nodiscard]] VORLIX_ERROR Run(const Unit&, const char*, int, Body&& body) {
  VORLIX_ERROR result;
  body(result);
  return result;
}

template <unsigned N>
[[nodiscard]] [[gnu::cold]] [[gnu::noinline]] VORLIX_ERROR BareFailure(const key::Key<N>& key) {
  return VORLIX_ERROR(new CVlxError(CVlxString(key.text), std::string(), 0, key.severity, {}, 0));
}

#endif

}  // namespace vlx::frame

#if !defined(VLX_FRAME_BARE)

// Inside a body: when condition holds, record key with the parameters at this line
// and end the body.
#define VLX_FAIL_IF(condition, key, ...)                                                   \
  do {                                                                                     \
    if (condition) [[unlikely]] {                                                          \
      result = ::vlx::frame::Record(key, kUnit.path, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
      return;                                                                              \
    }                                                                                      \
  } while (0)

// Inside a body: record key with the parameters at this line, without ending the body.
#define VLX_RECORD(key, ...) ::vlx::frame::Record(key, kUnit.path, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#else

// The bare form: the key's failure stands for the record; the parameters, which only a
// record reads, are not evaluated.
#define VLX_FAIL_IF(condition, key, ...)       \
  do {                                         \
    if (condition) [[unlikely]] {              \
      result = ::vlx::frame::BareFailure(key); \
      return;                                  \
    }                                          \
  } while (0)

#define VLX_RECORD(key, ...) ::vlx::frame::BareFailure(key)

#endif

// Inside a body: take the callee's result as the result and end the body on failure.
// The callee's result is tested where it was made, so that a success (nearly every
// call) moves no handle: it only empties the result.
#define VLX_RETURN_IF_FAILED(call)                 \
  do {                                             \
    VORLIX_ERROR vlxCalleeResult = (call);         \
    if (!vlxCalleeResult.IsNull()) [[unlikely]] {  \
      result = std::move(vlxCalleeResult);         \
      return;                                      \
    }                                              \
    result.Reset();                                \
  } while (0)
