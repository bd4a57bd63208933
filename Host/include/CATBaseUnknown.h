// Host object model: results, interface identifiers, the root class of every host
// object and its reference-counted handles.
#pragma once

#include <cstdint>
#include <utility>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// An interface identifier: a dense slot number (so that a query is one array access)
// and the interface's name.
struct IID {
  unsigned slot;
  const char* name;
};
using CLSID = IID;
inline bool operator==(const IID& a, const IID& b) { return a.slot == b.slot; }

// Every interface the host knows, in slot order. A new interface is one line here, and
// its class declares `static const IID& ClassId() { return IID_<name>; }`.
#define VLX_HOST_INTERFACES(X)    \
  X(CATBaseUnknown)               \
  X(CATDocument)                  \
  X(CATError)                     \
  X(CATILinkableObject)           \
  X(CATIDocRoots)                 \
  X(CATInit)                      \
  X(CATIContainer)                \
  X(CATIPrtContainer)             \
  X(CATIPrtPart)                  \
  X(CATIProduct)                  \
  X(CATSession)                   \
  X(CATIIniInteractiveSession)    \
  X(CATIAlias)                    \
  X(CATIReplayFactory)            \
  X(CATIReplay)                   \
  X(CATIReplayChannelProductMove) \
  X(CATISpecObject)

enum class InterfaceSlot : unsigned {
#define VLX_HOST_INTERFACE_SLOT(name) name,
  VLX_HOST_INTERFACES(VLX_HOST_INTERFACE_SLOT)
#undef VLX_HOST_INTERFACE_SLOT
      Count
};
inline constexpr unsigned kInterfaceSlotCount = static_cast<unsigned>(InterfaceSlot::Count);

#define VLX_HOST_INTERFACE_IID(name) extern const IID IID_##name;
VLX_HOST_INTERFACES(VLX_HOST_INTERFACE_IID)
#undef VLX_HOST_INTERFACE_IID
extern const CLSID CLSID_CATBaseUnknown;

// The identifier of an interface given by name ("CATIContainer"); null when unknown.
const IID* CATFindInterfaceByName(const char* name);

// Root of every host object and interface. Objects are reference counted; an interface
// pointer obtained from QueryInterface carries one reference for the caller.
class CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATBaseUnknown; }

  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT QueryInterface(const IID& iid, void** oppv) = 0;
  // The object that implements this interface (argument 0); borrowed, null when none.
  virtual CATBaseUnknown* GetImpl(int iFlag = 0) = 0;
  // Non-zero when the object is of the named class or derives from it.
  virtual int IsAKindOf(const char* className) const = 0;
  // The object's class name.
  virtual const char* IsA() const = 0;

  CATBaseUnknown() = default;
  CATBaseUnknown(const CATBaseUnknown&) = delete;
  CATBaseUnknown& operator=(const CATBaseUnknown&) = delete;

 protected:
  virtual ~CATBaseUnknown() = default;
};

// A handle that holds one reference of a host object (or nothing).
class CATBaseUnknown_var {
 public:
  CATBaseUnknown_var() noexcept = default;
  // Takes a reference of p; empty when p is null.
  CATBaseUnknown_var(CATBaseUnknown* p);  // NOLINT(google-explicit-constructor): host idiom
  CATBaseUnknown_var(const CATBaseUnknown_var& other) noexcept;
  CATBaseUnknown_var(CATBaseUnknown_var&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  CATBaseUnknown_var& operator=(const CATBaseUnknown_var& other) noexcept;
  CATBaseUnknown_var& operator=(CATBaseUnknown_var&& other) noexcept;
  CATBaseUnknown_var& operator=(CATBaseUnknown* p);
  // Inline, like the access below: a handle is released and used on every call that
  // takes one, where a call into the host for each costs more than the work.
  ~CATBaseUnknown_var() {
    if (p_) p_->Release();
  }

  // Raises the host's null-handle error when the handle is empty.
  CATBaseUnknown* operator->() const {
    if (!p_) [[unlikely]]
      ThrowErrorNullVar();
    return p_;
  }
  CATBaseUnknown* get() const noexcept { return p_; }
  bool IsNull() const noexcept { return p_ == nullptr; }
  bool operator!() const noexcept { return p_ == nullptr; }

  friend bool operator==(const CATBaseUnknown_var& a, const CATBaseUnknown_var& b) { return a.p_ == b.p_; }
  friend bool operator==(const CATBaseUnknown_var& a, const CATBaseUnknown* p) { return a.p_ == p; }

  // Raises the host error that the use of an empty handle raises.
  [[noreturn]] static void ThrowErrorNullVar();

  // Wraps a pointer that already carries the caller's reference (no reference added).
  static CATBaseUnknown_var Adopt(CATBaseUnknown* p) noexcept {
    CATBaseUnknown_var v;
    v.p_ = p;
    return v;
  }
  // Gives up the held reference to the caller.
  CATBaseUnknown* Detach() noexcept { return std::exchange(p_, nullptr); }

 private:
  CATBaseUnknown* p_ = nullptr;
};

// The empty handle.
extern const CATBaseUnknown_var NULL_var;

// Queries p for iid; the result carries one reference, or is null.
CATBaseUnknown* CATQueryInterface(CATBaseUnknown* p, const IID& iid);

// A typed handle: built from any handle, it holds that object's interface I, or is
// empty when the object is empty or answers no I. Building one from another object is
// an interface cast, which the host counts as a query of I.
template <class I>
class CATInterfaceVar : public CATBaseUnknown_var {
 public:
  CATInterfaceVar() noexcept = default;
  CATInterfaceVar(const CATBaseUnknown_var& other)  // NOLINT(google-explicit-constructor)
      : CATBaseUnknown_var(Adopt(CATQueryInterface(other.get(), I::ClassId()))) {}
  CATInterfaceVar(CATBaseUnknown* p)  // NOLINT(google-explicit-constructor)
      : CATBaseUnknown_var(Adopt(CATQueryInterface(p, I::ClassId()))) {}
  CATInterfaceVar(const CATInterfaceVar&) noexcept = default;
  CATInterfaceVar(CATInterfaceVar&&) noexcept = default;
  CATInterfaceVar& operator=(const CATInterfaceVar&) noexcept = default;
  CATInterfaceVar& operator=(CATInterfaceVar&&) noexcept = default;
  ~CATInterfaceVar() = default;

  // Wraps an interface pointer that already carries the caller's reference (no query,
  // no reference added).
  static CATInterfaceVar AdoptInterface(I* p) noexcept {
    CATInterfaceVar v;
    static_cast<CATBaseUnknown_var&>(v) = Adopt(p);
    return v;
  }

  I* operator->() const { return static_cast<I*>(CATBaseUnknown_var::operator->()); }
  I* get() const noexcept { return static_cast<I*>(CATBaseUnknown_var::get()); }
};
