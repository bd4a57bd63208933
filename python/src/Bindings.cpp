/*
 * Ties the Python wrappers of host objects to one host session and its thread, and turns failed
 * library calls into Python exceptions. The session's state is shared by the Session and its
 * handles, and links the non-null handles in a list. Access through a handle first passes the
 * state's guard, which refuses a closed session or another thread. Closing empties that list
 * before it clears the host, so wrappers may outlive their session. BindErrors must run before
 * ThrowFailed, which needs the exception class it creates.
 */
#include "Bindings.h"

#include <fmt/format.h>

#include <utility>

#include "HostControl.h"
#include "VLXErrorKernel.h"

namespace vlx::python {
namespace {

// The session that is open now; the host has one session per process.
std::weak_ptr<SessionState>& CurrentState() {
  // Weak, so that this static does not keep an abandoned session's state alive: a strong one would
  // make every later Session refuse to open.
  static std::weak_ptr<SessionState> current;
  return current;
}

// The VlxError class, kept for the life of the process (never released: the interpreter
// may be finalised before static destructors run).
PyObject* g_vlxError = nullptr;

}  // namespace

// ---- sessions and their handles ------------------------------------------------------

SessionState::SessionState() : thread_(std::this_thread::get_id()) {}

// Both tests are needed: Close throws on another thread, and an exception leaving a destructor
// ends the process.
SessionState::~SessionState() {
  // The last wrapper went while the session was still open: nothing holds a handle now.
  // Only the session's thread may touch the host.
  if (open_ && OnThread()) Close();
}

std::shared_ptr<SessionState> SessionState::Current() {
  std::shared_ptr<SessionState> state = CurrentState().lock();
  // Wrappers can keep a closed state alive, and that must not count as an open session.
  if (state && !state->Open()) state.reset();
  return state;
}

void SessionState::Guard(std::string_view what) {
  if (!open_)
    throw std::runtime_error(fmt::format("{}: its session is closed (the object outlived its Session)", what));
  if (!OnThread())
    throw std::runtime_error(
        fmt::format("{}: called from another thread than its session's (the host is single-threaded)", what));
  // Comes after the thread check, because dropping these references touches the host.
  if (!deferred_.empty()) ReleaseDeferred();
}

void SessionState::Register(SessionHandle* handle) noexcept {
  handle->previous_ = nullptr;
  handle->next_ = handles_;
  if (handles_) handles_->previous_ = handle;
  handles_ = handle;
}

// The handle must be in the list: one that is not has no previous_, so the else branch would
// overwrite the head and lose the other handles.
void SessionState::Unregister(SessionHandle* handle) noexcept {
  if (handle->previous_)
    handle->previous_->next_ = handle->next_;
  else
    handles_ = handle->next_;
  if (handle->next_) handle->next_->previous_ = handle->previous_;
  handle->previous_ = handle->next_ = nullptr;
}

void SessionState::Defer(CATBaseUnknown_var handle) { deferred_.push_back(std::move(handle)); }

void SessionState::ReleaseDeferred() noexcept {
  // The references drop when the local vector goes out of scope, by which time deferred_ is
  // already empty.
  std::vector<CATBaseUnknown_var> released = std::move(deferred_);
  deferred_.clear();
}

void SessionState::Close() {
  if (!open_) return;
  if (!OnThread())
    throw std::runtime_error(
        "Session.close: called from another thread than the session's (the host is single-threaded)");
  // Every handle first, so that the host's session really empties.
  while (handles_) {
    // The wrapper itself lives on; its null handle makes its later Release return before it
    // touches the list again.
    SessionHandle* handle = handles_;
    Unregister(handle);
    handle->handle_ = CATBaseUnknown_var();
  }
  ReleaseDeferred();
  // Set before the host is cleared, so that the session counts as closed even if clearing throws.
  open_ = false;
  vlx::host::CurrentSession().Clear();
  vlx::runtime::KernelClear();
}

// identity_ reads the member, since the parameter has been moved from; handle_ must therefore be
// declared before identity_. The address stays in identity_ after the handle is released.
SessionHandle::SessionHandle(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle)
    : session_(std::move(session)),
      handle_(std::move(handle)),
      identity_(reinterpret_cast<std::uintptr_t>(handle_.get())) {
  if (!handle_.IsNull()) session_->Register(this);
}

SessionHandle::~SessionHandle() { Release(); }

// Can be called again, as when MarkClosed is followed by the destructor. Off the session's thread
// the reference is parked, and goes at the next Guard or Close on that thread.
void SessionHandle::Release() noexcept {
  if (handle_.IsNull()) return;
  session_->Unregister(this);
  if (session_->OnThread())
    handle_ = CATBaseUnknown_var();
  else
    session_->Defer(std::move(handle_));
}

const CATBaseUnknown_var& SessionHandle::Get(std::string_view what) const {
  session_->Guard(what);
  return handle_;
}

Session::Session() {
  if (SessionState::Current())
    throw std::runtime_error("a Session is open already: the host has one session per process; close it first");
  // A fresh host session, whatever a session abandoned on another thread left.
  vlx::host::CurrentSession().Clear();
  vlx::runtime::KernelClear();
  state_ = std::make_shared<SessionState>();
  // Recorded last, so a throw while clearing leaves no session marked as open.
  CurrentState() = state_;
}

Session::~Session() {
  // A Session dropped without close() is closed here when that is safe; otherwise it
  // closes when its last object goes on its thread, or the next Session clears it.
  if (state_->Open() && state_->OnThread()) state_->Close();
}

void Session::Close() { state_->Close(); }

Document::Document(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle)
    : handle_(std::move(session), std::move(handle)) {}

void* Product::operator new(std::size_t size) {
  if (void* product = PyObject_Malloc(size)) return product;
  throw std::bad_alloc();
}

// Serves a new expression whose constructor throws; delete picks the destroying form below.
void Product::operator delete(void* product) noexcept { PyObject_Free(product); }

// Builds the object in memory the caller owns, which must be large enough and aligned for a
// Product. The global placement new is named because the class's own operator new hides it.
Product* Product::In(void* block, std::shared_ptr<SessionState> session, CATBaseUnknown_var handle) {
  auto* product = ::new (block) Product(std::move(session), std::move(handle));
  product->inBlock_ = true;
  return product;
}

void Product::operator delete(Product* product, std::destroying_delete_t) noexcept {
  // Read before the destructor runs, since the flag dies with the object. A destroying delete must
  // call the destructor itself.
  const bool inBlock = product->inBlock_;
  product->~Product();
  if (!inBlock) PyObject_Free(product);
}

const CATBaseUnknown_var& Document::Get(std::string_view what) const {
  // The session is checked first, so a document of a closed session reports the session, not
  // itself.
  const CATBaseUnknown_var& handle = handle_.Get(what);
  if (closed_) throw py::value_error(fmt::format("{}: the document is closed", what));
  return handle;
}

void Document::MarkClosed() noexcept {
  closed_ = true;
  handle_.Release();
}

Product::Product(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle)
    : handle_(std::move(session), std::move(handle)) {}

// ---- errors ------------------------------------------------------------------------------

py::object VlxErrorType() { return py::reinterpret_borrow<py::object>(g_vlxError); }

// The result must not be null. With reasonInText, a message "Cannot open" and a reason "too deep"
// give "Cannot open: too deep"; the reason attribute is set either way.
void ThrowFailed(const VORLIX_ERROR& result, std::string_view call, std::string_view reason, bool reasonInText) {
  const CVlxError& record = *result;
  py::list parameters;
  for (const CVlxString& parameter : record.Parameters()) parameters.append(parameter.ToString().Str());
  std::string text = vlx::runtime::Message(record);
  if (reasonInText && !reason.empty()) text = fmt::format("{}: {}", text, reason);
  py::object error = VlxErrorType()(text);
  error.attr("key") = record.Key().ToString().Str();
  error.attr("parameters") = parameters;
  error.attr("severity") = static_cast<int>(record.Severity());
  error.attr("silent") = record.IsSilent();
  error.attr("file") = record.File();
  error.attr("line") = record.Line();
  error.attr("call") = std::string(call);
  error.attr("reason") = std::string(reason);
  PyErr_SetObject(g_vlxError, error.ptr());
  // Takes up the Python error set just above, so that one must be pending here.
  throw py::error_already_set();
}

// With bytes set, a str is encoded as the file system expects and a bytes path is accepted;
// otherwise only str passes, as UTF-8.
std::string PathArgument(const py::object& path, std::string_view what, bool bytes) {
  const py::object os = py::module_::import("os");
  py::object text = os.attr("fspath")(path);
  std::string result;
  if (py::isinstance<py::str>(text))
    result = bytes ? os.attr("fsencode")(text).cast<std::string>() : text.cast<std::string>();
  else if (bytes && py::isinstance<py::bytes>(text))
    result = text.cast<std::string>();
  else
    throw py::type_error(fmt::format("{}: the path must be str or os.PathLike of str", what));
  // A C function would stop at the NUL and open another file: "a\0b" would become "a".
  if (result.find('\0') != std::string::npos)
    throw py::value_error(fmt::format("{}: the path holds a NUL character", what));
  return result;
}

void BindErrors(py::module_& m) {
  g_vlxError = PyErr_NewExceptionWithDoc(
      "vlxcommondocument.VlxError",
      "A library call failed. str(error) is the error kernel's message for the record (for a file that was\n"
      "read and refused, then \": \" and the reader's reason); the record's fields are\n"
      "key (str), parameters (list[str]), severity (int: 0 warning, 1 error), silent (bool), file (str) and\n"
      "line (int) of the source line that made it, call (str: the library function) and reason (str: the\n"
      "host's own reason where it gives one, e.g. why its reader refused a file; empty otherwise).",
      PyExc_Exception, nullptr);
  if (!g_vlxError) throw py::error_already_set();
  // The module takes a reference of its own, so g_vlxError keeps the one it was created with.
  m.add_object("VlxError", py::handle(g_vlxError));
}

}  // namespace vlx::python
