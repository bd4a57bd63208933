// The Python module's C++ side: the wrapper classes over the library's handles and what
// every binding file shares.
//
// Every object that Python sees (a Document, a Product, a kinematics table) belongs to
// one Session. The host is single-threaded and its objects live in the session, so each
// wrapper holds its library handle through a SessionHandle: using it checks that its
// session is still open and that the call comes from the session's thread, and raises a
// clear Python error otherwise. When the session ends it releases every handle still held
// by a wrapper, so that a wrapper that outlives it holds nothing of the host; a wrapper
// that Python frees on another thread hands its handle back to the session, which
// releases it on its own thread.
//
// Every call goes through the library's exported functions; a failed one raises VlxError
// (ThrowIfFailed). The control surface of the host is used only where the library has no
// function, and the place says so.
//
// All of this runs with the GIL held (no binding releases it), which is what serialises
// the sessions' bookkeeping.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CATBaseUnknown.h"
#include "CVlxError.h"

namespace vlx::python {

namespace py = pybind11;

class SessionHandle;

// What a session's objects share: whether it is open, its thread, and the handles its
// wrappers hold.
class SessionState {
 public:
  SessionState();
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;
  ~SessionState();

  bool Open() const noexcept { return open_; }
  std::thread::id Thread() const noexcept { return thread_; }
  bool OnThread() const noexcept { return std::this_thread::get_id() == thread_; }

  // Raises RuntimeError unless the session is open and this is its thread; what names
  // the object or call (e.g. "Document.save"). On the session's thread it first releases
  // the handles that other threads handed back.
  void Guard(std::string_view what);

  // Releases every handle and clears the host's session and the error kernel; the
  // session is closed from then on. Its thread only.
  void Close();

  // The session that is open now, if any (there is one host session per process).
  static std::shared_ptr<SessionState> Current();

 private:
  friend class SessionHandle;
  void Register(SessionHandle* handle) noexcept;
  void Unregister(SessionHandle* handle) noexcept;
  void Defer(CATBaseUnknown_var handle);
  void ReleaseDeferred() noexcept;

  bool open_ = true;
  std::thread::id thread_;
  // The handles held, as a list through the handles themselves: a wrapper is made and
  // freed for every product a walk yields, so this takes no allocation.
  SessionHandle* handles_ = nullptr;
  std::vector<CATBaseUnknown_var> deferred_;
};

// A library handle held for a wrapper, within its session (see above).
class SessionHandle {
 public:
  SessionHandle(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle);
  SessionHandle(const SessionHandle&) = delete;
  SessionHandle& operator=(const SessionHandle&) = delete;
  ~SessionHandle();

  // The handle, after the session's Guard (what names the call for its error).
  const CATBaseUnknown_var& Get(std::string_view what) const;
  // The handle without a check, empty once released: for identity and for code that
  // has already guarded.
  const CATBaseUnknown_var& Unchecked() const noexcept { return handle_; }
  const std::shared_ptr<SessionState>& Session() const noexcept { return session_; }
  // The object's address when it was wrapped: stays the same after the handle is
  // released, for equality and hashing.
  std::uintptr_t Identity() const noexcept { return identity_; }
  void Release() noexcept;

 private:
  friend class SessionState;
  std::shared_ptr<SessionState> session_;
  CATBaseUnknown_var handle_;
  std::uintptr_t identity_;
  SessionHandle* previous_ = nullptr;
  SessionHandle* next_ = nullptr;
};

// The Python session: opens the host's session, cleared when it closes (close() or the
// end of a with block).
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::shared_ptr<SessionState>& State() const noexcept { return state_; }
  void Close();

 private:
  std::shared_ptr<SessionState> state_;
};

// A document of a session.
class Document {
 public:
  Document(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle);
  // The document's handle, guarded: raises when the session is gone, on another thread,
  // or after close().
  const CATBaseUnknown_var& Get(std::string_view what) const;
  const SessionHandle& Handle() const noexcept { return handle_; }
  bool Closed() const noexcept { return closed_; }
  void MarkClosed() noexcept;

 private:
  SessionHandle handle_;
  bool closed_ = false;
};

// A product (a reference or an instance) of a session.
class Product {
 public:
  Product(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle);
  const CATBaseUnknown_var& Get(std::string_view what) const { return handle_.Get(what); }
  const SessionHandle& Handle() const noexcept { return handle_; }

  // A walk makes and frees one per product it yields: a Product is made either inside the
  // block of the Python object that owns it (In), and deleting it then only destroys it,
  // the block going with the object; or on its own from Python's allocator for small
  // objects (the GIL is held wherever a Product is made or freed).
  static Product* In(void* block, std::shared_ptr<SessionState> session, CATBaseUnknown_var handle);
  static void* operator new(std::size_t size);
  static void operator delete(void* product) noexcept;
  static void operator delete(Product* product, std::destroying_delete_t) noexcept;

 private:
  SessionHandle handle_;
  bool inBlock_ = false;
};

// New Python objects for a handle of the session: a Product, a Document; None for an
// empty handle (Documents.cpp).
py::object WrapProduct(const std::shared_ptr<SessionState>& session, CATBaseUnknown_var handle);
py::object WrapDocument(const std::shared_ptr<SessionState>& session, CATBaseUnknown_var handle);

// A path argument (str or os.PathLike of str; bytes too when bytes): its text, the
// bytes of a bytes path as they are. TypeError for another type, ValueError for a path
// holding NUL (the host would read it cut at the NUL); what names the call.
std::string PathArgument(const py::object& path, std::string_view what, bool bytes = false);

// Raises VlxError with the record's fields when result holds a record; call names the
// library function. reason, when not empty, is kept as the error's `reason` (e.g. the
// host reader's reason for refusing a file).
// reasonInText ends the error's text with ": " and the reason.
[[noreturn]] void ThrowFailed(const VORLIX_ERROR& result, std::string_view call, std::string_view reason,
                              bool reasonInText);
// Inline: a walk checks two results per product.
inline void ThrowIfFailed(const VORLIX_ERROR& result, std::string_view call, std::string_view reason = {},
                          bool reasonInText = false) {
  if (!result.IsNull()) ThrowFailed(result, call, reason, reasonInText);
}

// The VlxError class of the module (set up by BindErrors).
py::object VlxErrorType();

// One per source file.
void BindErrors(py::module_& m);      // Bindings.cpp
void BindDocuments(py::module_& m);   // Documents.cpp
void BindTesting(py::module_& m);     // Testing.cpp: the _testing submodule
void BindKinematics(py::module_& m);  // Kinematics.cpp
void BindTools(py::module_& m);       // Tools.cpp

}  // namespace vlx::python
