// Session, Document, Product, Container and Part: the documents and their assemblies.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <utility>

#include "Bindings.h"
#include "VLXToolkitEnvironment.h"
#include "HostControl.h"
#include "VLXToolkitTree.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentContainer.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXCommonFeature.h"

namespace vlx::python {
namespace {

using vlxdoc::Narrow;
using vlxdoc::Wide;

// A path given as str or os.PathLike; bytes and other types are a TypeError, a NUL in it
// a ValueError.
std::string PathText(const py::object& path, const char* what) { return PathArgument(path, what); }

std::string StorageName(const CATBaseUnknown_var& object) {
  CVlxString storage;
  ThrowIfFailed(VLXGetDocumentStorageName(object, storage), "VLXGetDocumentStorageName");
  return Narrow(storage);
}

// A new Python object that owns a new Product, made as pybind11's cast of a new object
// makes it, but left out of pybind11's registry of instances by address: that registry
// finds the Python object of a C++ object that is cast again, and a Product is only ever
// made here, new, so nothing looks one up. Its insert and erase (a node allocated and
// freed, a hash each) are most of a product's cost in a walk of 10^5 products; an
// instance not registered is not looked for when it is freed. The class's record is
// looked up once. raw, when given, receives the Product.
py::object OwnProduct(const std::shared_ptr<SessionState>& session, CATBaseUnknown_var handle,
                      const Product** raw = nullptr) {
  static const py::detail::type_info* const type = py::detail::get_type_info(typeid(Product), true);
  // Product's instances keep their value and holder inline (one C++ base, a holder of one
  // pointer, no collected cycles): made here as pybind11 lays them out, without its lookup
  // of the type's bases, and each field written once with a word of its own (the generic
  // allocation clears the object in wide stores that the bit fields' updates would then
  // wait on).
  PyTypeObject* const pyType = type->type;
  static const bool simple = py::detail::all_type_info(pyType).size() == 1 &&
                             type->holder_size_in_ptrs <= py::detail::instance_simple_holder_in_ptrs() &&
                             pyType->tp_basicsize == sizeof(py::detail::instance) && pyType->tp_itemsize == 0 &&
                             !PyType_HasFeature(pyType, Py_TPFLAGS_HAVE_GC);
  using Holder = std::unique_ptr<Product>;
  if (simple) {
    // The flags after the weak references, as one word: owned, simple layout, holder made.
    constexpr std::size_t kFlagsAt = offsetof(py::detail::instance, weakrefs) + sizeof(PyObject*);
    static_assert(kFlagsAt + sizeof(std::uint64_t) == sizeof(py::detail::instance));
    static const std::uint64_t flags = [] {
      py::detail::instance prototype{};
      prototype.owned = prototype.simple_layout = prototype.simple_holder_constructed = true;
      std::uint64_t word = 0;
      std::memcpy(&word, reinterpret_cast<const char*>(&prototype) + kFlagsAt, sizeof word);
      return word;
    }();
    // The Product right after the object, in one block (Product::In).
    constexpr std::size_t kProductAt = sizeof(py::detail::instance);
    static_assert(kProductAt % alignof(Product) == 0);
    auto* instance = static_cast<py::detail::instance*>(PyObject_Malloc(kProductAt + sizeof(Product)));
    if (!instance) throw std::bad_alloc();
    Product* const product = Product::In(reinterpret_cast<char*>(instance) + kProductAt, session, std::move(handle));
    if (raw) *raw = product;
    std::fill(std::begin(instance->simple_value_holder), std::end(instance->simple_value_holder), nullptr);
    instance->simple_value_holder[0] = product;
    new (&instance->simple_value_holder[1]) Holder(product);
    instance->weakrefs = nullptr;
    std::memcpy(reinterpret_cast<char*>(instance) + kFlagsAt, &flags, sizeof flags);
    return py::reinterpret_steal<py::object>(PyObject_Init(reinterpret_cast<PyObject*>(instance), pyType));
  }
  auto product = std::make_unique<Product>(session, std::move(handle));
  if (raw) *raw = product.get();
  auto made = py::reinterpret_steal<py::object>(py::detail::make_new_instance(pyType));
  if (!made) throw py::error_already_set();
  auto* instance = reinterpret_cast<py::detail::instance*>(made.ptr());
  py::detail::value_and_holder slot = instance->get_value_and_holder(type);
  slot.value_ptr() = product.get();
  new (std::addressof(slot.holder<Holder>())) Holder(std::move(product));
  slot.set_holder_constructed();
  instance->owned = true;
  return made;
}

// Product's tp_dealloc. pybind11's finds the instance's C++ types through its registry of
// Python types (a hash lookup per object freed) and keeps any Python error across the C++
// destructor; a Product made by OwnProduct has one known layout and its destructor only
// releases a host handle, so it is freed directly. Any other instance (a Python subclass's,
// one with weak references) goes to pybind11's.
PyTypeObject* g_productType = nullptr;
destructor g_pybindDealloc = nullptr;

void ProductDealloc(PyObject* self) {
  auto* instance = reinterpret_cast<py::detail::instance*>(self);
  PyTypeObject* const type = Py_TYPE(self);
  if (type != g_productType || !instance->simple_layout || !instance->simple_holder_constructed ||
      instance->simple_instance_registered || instance->weakrefs || instance->has_patients) {
    g_pybindDealloc(self);
    return;
  }
  using Holder = std::unique_ptr<Product>;
  reinterpret_cast<Holder*>(&instance->simple_value_holder[1])->~Holder();
  instance->simple_holder_constructed = false;
  instance->simple_value_holder[0] = nullptr;
  type->tp_free(self);
  Py_DECREF(type);
}

// ---- Session ---------------------------------------------------------------------------

py::object Open(Session& session, const py::object& path, bool initContainers) {
  const std::string file = PathText(path, "Session.open");
  session.State()->Guard("Session.open");
  CATBaseUnknown_var document;
  const VORLIX_ERROR result = VLXDocumentOpen(Wide(file), document, initContainers);
  if (!result.IsNull()) {
    // The library reports a refused file as "VLXInvalidFileInput"; the reader's reason
    // is the host's alone (control surface), and the error's text ends with it: the
    // catalogue's message says only that the file is no document. For a file that could
    // not be read the message names the cause already.
    const bool refused = result->Key().ToString().Str() == "VLXInvalidFileInput";
    ThrowIfFailed(result, "VLXDocumentOpen", vlxdoc::ReaderDiagnostic(), refused);
  }
  return WrapDocument(session.State(), std::move(document));
}

py::object New(Session& session, const std::string& kind, const py::object& path) {
  namespace fs = std::filesystem;
  namespace files = vlx::host::files;
  const std::string file = PathText(path, "Session.new");
  session.State()->Guard("Session.new");
  std::error_code error;
  if (fs::exists(fs::symlink_status(file, error)))
    throw py::value_error(fmt::format("Session.new: {} exists; a new document goes where no file is", file));
  CATBaseUnknown_var document;
  ThrowIfFailed(VLXDocumentNew(Wide(kind), document), "VLXDocumentNew");
  if (document.IsNull())
    throw py::value_error(
        fmt::format("Session.new: the host makes no document of the kind \"{}\" (Product or Part)", kind));
  // A new document has no storage name, and the library saves a document only under its
  // own: the host gives it the file's (control surface), and save() writes it there, only
  // where no file has appeared meanwhile.
  vlx::host::Document* host = vlxdoc::HostDocument(document);
  if (!host) throw std::runtime_error("Session.new: the new document is no document of the host");
  host->SetStorageName(CATUnicodeString(fs::absolute(file, error).lexically_normal().string()));
  host->SetOnDisk({files::Expect::Kind::Absent, {}});
  return WrapDocument(session.State(), std::move(document));
}

py::list Documents(Session& session) {
  session.State()->Guard("Session.documents");
  std::vector<CATBaseUnknown_var> documents;
  ThrowIfFailed(VLXDocumentListOpenedDocument(documents), "VLXDocumentListOpenedDocument");
  py::list list;
  for (CATBaseUnknown_var& document : documents) list.append(WrapDocument(session.State(), std::move(document)));
  return list;
}

// ---- Document ----------------------------------------------------------------------------

// The document classes the library tells apart, in the order they are tested.
constexpr const char* kClasses[] = {"CATProduct", "CATPart", "cgr", "CATSpecClip"};

std::string Kind(const Document& document) {
  const CATBaseUnknown_var& handle = document.Get("Document.kind");
  for (const char* name : kClasses) {
    bool is = false;
    ThrowIfFailed(VLXDocumentIsOfType(handle, CVlxString(name), is), "VLXDocumentIsOfType");
    if (is) return name;
  }
  // Any other class: the library only tests kinds by name, so its own name is the host's.
  return handle->IsA();
}

// An applicative container or the root container, as it was when it was listed, and its
// handle for the members.
class Container {
 public:
  Container(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle, std::string name, std::string type,
            std::string superType, std::size_t memberCount)
      : handle_(std::move(session), std::move(handle)),
        name_(std::move(name)),
        type_(std::move(type)),
        superType_(std::move(superType)),
        memberCount_(memberCount) {}
  const std::string& Name() const noexcept { return name_; }
  const std::string& Type() const noexcept { return type_; }
  const std::string& SuperType() const noexcept { return superType_; }
  std::size_t MemberCount() const noexcept { return memberCount_; }

  py::list Members(const std::string& type) const {
    const CATBaseUnknown_var& container = handle_.Get("Container.members");
    std::vector<CATBaseUnknown_var> members;
    ThrowIfFailed(VLXDocumentContainerListMember(container, Wide(type), members), "VLXDocumentContainerListMember");
    py::list aliases;
    for (const CATBaseUnknown_var& member : members) {
      CVlxString alias;
      ThrowIfFailed(VLXFeatureGetAlias(member, alias), "VLXFeatureGetAlias");
      aliases.append(Narrow(alias));
    }
    return aliases;
  }

 private:
  SessionHandle handle_;
  std::string name_, type_, superType_;
  std::size_t memberCount_;
};

std::unique_ptr<Container> Describe(const std::shared_ptr<SessionState>& session, CATBaseUnknown_var handle) {
  // The library has no call for a container's name, types or size: the host's own.
  const auto* host = dynamic_cast<const vlx::host::Container*>(handle.get());
  if (!host) throw std::runtime_error("the container is no container of the host");
  return std::make_unique<Container>(session, std::move(handle), host->Name(), host->Type(), host->SuperType(),
                                     host->Features().Size());
}

py::list Containers(const Document& document) {
  const CATBaseUnknown_var& handle = document.Get("Document.containers");
  vlx::host::Document* host = vlxdoc::HostDocument(handle);
  if (!host) throw std::runtime_error("Document.containers: the handle holds no document of the host");
  py::list containers;
  // The library finds a container by its name but lists none: the names come from the
  // host, and each container is then looked up through the library.
  for (const auto& container : host->Containers()) {
    CATBaseUnknown_var found;
    ThrowIfFailed(VLXDocumentGetContainer(handle, Wide(container->Name()), found), "VLXDocumentGetContainer");
    containers.append(py::cast(Describe(document.Handle().Session(), std::move(found))));
  }
  return containers;
}

std::unique_ptr<Container> RootContainer(const Document& document) {
  CATBaseUnknown_var root;
  ThrowIfFailed(VLXDocumentGetRootContainer(document.Get("Document.root_container"), root),
                "VLXDocumentGetRootContainer");
  return Describe(document.Handle().Session(), std::move(root));
}

// The part object of a part document.
class Part {
 public:
  Part(std::shared_ptr<SessionState> session, CATBaseUnknown_var handle)
      : handle_(std::move(session), std::move(handle)) {}
  std::string Alias() const {
    CVlxString alias;
    ThrowIfFailed(VLXFeatureGetAlias(handle_.Get("Part.alias"), alias), "VLXFeatureGetAlias");
    return Narrow(alias);
  }

 private:
  SessionHandle handle_;
};

py::object PartOf(const Document& document) {
  const CATBaseUnknown_var& handle = document.Get("Document.part");
  bool isPart = false;
  ThrowIfFailed(VLXDocumentIsOfType(handle, CVlxString("CATPart"), isPart), "VLXDocumentIsOfType");
  if (!isPart) return py::none();
  CATBaseUnknown_var part;
  ThrowIfFailed(VLXGetPart(handle, part), "VLXGetPart");
  if (part.IsNull()) return py::none();
  return py::cast(std::make_unique<Part>(document.Handle().Session(), std::move(part)));
}

void Save(const Document& document) {
  const CATBaseUnknown_var& handle = document.Get("Document.save");
  ThrowIfFailed(VLXDocumentSave(handle, false), "VLXDocumentSave");
  // The library does not examine the host's answer to a save; the host keeps its reason
  // when the file could not be written (control surface).
  const std::string& reason = vlx::host::CurrentSession().LastSaveDiagnostic();
  if (!reason.empty()) {
    PyErr_SetString(PyExc_OSError, reason.c_str());
    throw py::error_already_set();
  }
}

void Close(Document& document) {
  const CATBaseUnknown_var& handle = document.Get("Document.close");
  ThrowIfFailed(VLXDocumentRemove(handle), "VLXDocumentRemove");
  document.MarkClosed();
}

// ---- Product -------------------------------------------------------------------------------

bool Flag(const Product& product, VORLIX_ERROR (*call)(const CATBaseUnknown_var&, bool&), const char* name,
          const char* what) {
  bool value = false;
  ThrowIfFailed(call(product.Get(what), value), name);
  return value;
}

std::string InstanceName(const CATBaseUnknown_var& product) {
  CVlxString name;
  ThrowIfFailed(VLXProductGetInstanceName(product, name), "VLXProductGetInstanceName");
  return Narrow(name);
}

std::string PartNumber(const CATBaseUnknown_var& product) {
  CVlxString text;
  ThrowIfFailed(VLXProductPartNumber(product, text), "VLXProductPartNumber");
  return Narrow(text);
}

CATBaseUnknown_var Reference(const CATBaseUnknown_var& product) {
  CATBaseUnknown_var reference;
  ThrowIfFailed(VLXProductGetReferenceProduct(product, reference), "VLXProductGetReferenceProduct");
  return reference;
}

CATBaseUnknown_var Father(const CATBaseUnknown_var& product) {
  CATBaseUnknown_var father;
  ThrowIfFailed(VLXGetFatherProduct(product, father), "VLXGetFatherProduct");
  return father;
}

std::vector<CATBaseUnknown_var> Children(const CATBaseUnknown_var& product) {
  std::vector<CATBaseUnknown_var> children;
  ThrowIfFailed(VLXGetChildrenProduct(product, children), "VLXGetChildrenProduct");
  return children;
}

// The product as a line of `vlxdoc tree` shows it: a product without a father is a root
// (its document's file), an instance is a reference (the file of its reference's document,
// relative to its father's), a component, or a reference not loaded (the file its
// assembly names).
std::string Repr(const Product& product) {
  // A repr never raises (debuggers and tracebacks show it): a product that cannot be asked
  // says why.
  const SessionState& session = *product.Handle().Session();
  if (!session.Open() || product.Handle().Unchecked().IsNull()) return "<Product (closed session)>";
  if (!session.OnThread()) return "<Product (another thread's)>";
  const CATBaseUnknown_var& handle = product.Get("Product.__repr__");
  vlxdoc::TreeNode node;
  node.partNumber = PartNumber(handle);
  const CATBaseUnknown_var father = Father(handle);
  if (father.IsNull()) {
    node.kind = vlxdoc::TreeNode::Kind::Root;
    node.file = std::filesystem::path(StorageName(handle)).filename().string();
    return vlxdoc::Label(node);
  }
  node.instance = InstanceName(handle);
  const CATBaseUnknown_var reference = Reference(handle);
  if (reference.IsNull()) {
    node.kind = vlxdoc::TreeNode::Kind::NotLoaded;
    // The library tells only that the reference is not loaded; the file that the
    // assembly names for it is the host's (control surface).
    if (const auto* host = dynamic_cast<const vlx::host::Product*>(handle.get())) node.file = host->ReferenceFile();
    return vlxdoc::Label(node);
  }
  bool component = false;
  ThrowIfFailed(VLXProductIsComponent(handle, component), "VLXProductIsComponent");
  if (component) {
    node.kind = vlxdoc::TreeNode::Kind::Component;
    return vlxdoc::Label(node);
  }
  node.kind = vlxdoc::TreeNode::Kind::Reference;
  node.file =
      vlxdoc::RelativeTo(StorageName(reference), std::filesystem::path(StorageName(father)).parent_path().string());
  return vlxdoc::Label(node);
}

// walk(): depth first, the product itself at depth 0, then its children in the host's
// order. Unless expand_all, a product shared by several instances has its children
// walked at its first instance only, as `vlxdoc tree` shows it; each instance is yielded.
class Walk {
 public:
  Walk(const Product& start, bool expandAll) : session_(start.Handle().Session()), expandAll_(expandAll) {
    start.Get("Product.walk");
    Push(start.Handle().Unchecked(), 0);
  }

  bool Done() const noexcept { return pending_.empty(); }

  py::tuple Next() {
    if (pending_.empty()) throw py::stop_iteration();
    session_->Guard("Product.walk");
    Pending at = std::move(pending_.back());
    pending_.pop_back();
    const CATBaseUnknown_var& handle = at.wrapper->Handle().Unchecked();
    const CATBaseUnknown_var reference = Reference(handle);
    const auto key = reinterpret_cast<std::uintptr_t>(reference.get());
    if (!reference.IsNull() && (expandAll_ || !expanded_.count(key))) {
      std::vector<CATBaseUnknown_var> children = Children(handle);
      if (!children.empty()) {
        if (at.depth >= kMaxLevels)
          throw py::value_error(fmt::format("Product.walk: the assembly is deeper than {} levels", kMaxLevels));
        if (!expandAll_) {
          expanded_.insert(key);
          held_.push_back(OwnProduct(session_, reference));
        }
        for (std::size_t i = children.size(); i-- > 0;) Push(std::move(children[i]), at.depth + 1);
      }
    }
    PyObject* depth = PyLong_FromLong(at.depth);
    if (!depth) throw py::error_already_set();
    // The pair made directly (pybind11's make_tuple casts each item through its casters),
    // and, as enumerate() does, the last one filled again when nothing but the walk holds
    // it any more: a for loop that unpacks it lets it go before asking for the next.
    if (pair_ && Py_REFCNT(pair_.ptr()) == 1) {
      PyObject* const pair = pair_.ptr();
      PyObject* const oldDepth = PyTuple_GET_ITEM(pair, 0);
      PyObject* const oldProduct = PyTuple_GET_ITEM(pair, 1);
      PyTuple_SET_ITEM(pair, 0, depth);
      PyTuple_SET_ITEM(pair, 1, at.product.release().ptr());
      Py_DECREF(oldDepth);
      Py_DECREF(oldProduct);
      // The collector may have stopped tracking it; a tuple it does not track is never
      // looked at again.
      if (!PyObject_GC_IsTracked(pair)) PyObject_GC_Track(pair);
      return pair_;
    }
    PyObject* pair = PyTuple_New(2);
    if (!pair) {
      Py_DECREF(depth);
      throw py::error_already_set();
    }
    PyTuple_SET_ITEM(pair, 0, depth);
    PyTuple_SET_ITEM(pair, 1, at.product.release().ptr());
    pair_ = py::reinterpret_steal<py::tuple>(pair);
    return pair_;
  }

 private:
  // Deeper assemblies are refused: the host bounds the levels it reads, this the walk.
  static constexpr int kMaxLevels = 1024;
  struct Pending {
    py::object product;
    const Product* wrapper;  // product's own, so that no cast is needed to reach it
    int depth;
  };

  void Push(CATBaseUnknown_var handle, int depth) {
    const Product* raw = nullptr;
    py::object product = OwnProduct(session_, std::move(handle), &raw);
    pending_.push_back({std::move(product), raw, depth});
  }

  std::shared_ptr<SessionState> session_;
  bool expandAll_;
  std::vector<Pending> pending_;
  // The products whose children were walked (those with children), held so that their
  // addresses stay theirs.
  std::unordered_set<std::uintptr_t> expanded_;
  std::vector<py::object> held_;
  // The pair yielded last (see Next).
  py::tuple pair_;
};

// The walk's tp_iternext, called by a for loop without pybind11's dispatch (a lookup of
// the argument's type and a call through a function record per product): the Walk
// object is the Python object's only value, and its errors are set as pybind11 sets them.
PyObject* WalkNext(PyObject* self) {
  try {
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    auto& walk = *static_cast<Walk*>(instance->simple_layout ? instance->simple_value_holder[0]
                                                             : instance->get_value_and_holder().value_ptr());
    if (walk.Done()) return nullptr;  // no error set: the iteration ends
    return walk.Next().release().ptr();
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const py::builtin_exception& error) {
    error.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return nullptr;
}

template <typename T>
std::size_t Hash(const T& object) {
  return std::hash<std::uintptr_t>()(object.Handle().Identity()) ^
         std::hash<const void*>()(object.Handle().Session().get());
}

template <typename T>
bool Same(const T& a, const T& b) {
  return a.Handle().Identity() == b.Handle().Identity() && a.Handle().Session() == b.Handle().Session();
}

}  // namespace

py::object WrapProduct(const std::shared_ptr<SessionState>& session, CATBaseUnknown_var handle) {
  if (handle.IsNull()) return py::none();
  return OwnProduct(session, std::move(handle));
}

py::object WrapDocument(const std::shared_ptr<SessionState>& session, CATBaseUnknown_var handle) {
  if (handle.IsNull()) return py::none();
  return py::cast(std::make_unique<Document>(session, std::move(handle)));
}

void BindDocuments(py::module_& m) {
  py::class_<Session>(m, "Session",
                      "The host's session: documents are opened in it, and everything is cleared when it closes.\n\n"
                      "Use it as a context manager (or call close()). There is one session per process, used from\n"
                      "the thread that made it; an object of a closed session raises RuntimeError when used.")
      .def(py::init<>(), "Opens the host's session (RuntimeError when one is open already).")
      .def(
          "__enter__",
          [](Session& self) -> Session& {
            self.State()->Guard("Session.__enter__");
            return self;
          },
          py::return_value_policy::reference_internal, "The session itself (RuntimeError once it is closed).")
      .def(
          "__exit__", [](Session& self, const py::object&, const py::object&, const py::object&) { self.Close(); },
          "Closes the session; an exception in the block goes on.")
      .def("close", &Session::Close,
           "Releases every object of the session and clears the host's session and the error kernel.\n"
           "Closing a closed session does nothing.")
      .def_property_readonly(
          "closed", [](const Session& self) { return !self.State()->Open(); }, "True once the session is closed.")
      .def("open", &Open, py::arg("path"), py::arg("init_containers") = false,
           "The document stored at path (str or os.PathLike), opened through VLXDocumentOpen with the\n"
           "files its assembly names; a path already open gives that document. With init_containers its\n"
           "\"VLXSorvikCAA\" container is initialised. VlxError when the host cannot open it (its reason,\n"
           "when the reader refused the file, in the error's reason).")
      .def("new", &New, py::arg("kind"), py::arg("path"),
           "A new empty document of kind (\"Product\" or \"Part\"), to be stored at path by save().\n"
           "ValueError when the host makes no such kind or a file is at path already.")
      .def_property_readonly("documents", &Documents, "The session's documents, in the order they entered it.");

  py::class_<Document>(m, "Document", "A document of a session (from Session.open, Session.new or Session.documents).")
      .def_property_readonly(
          "storage_name", [](const Document& d) { return StorageName(d.Get("Document.storage_name")); },
          "The file the document is stored in.")
      .def_property_readonly(
          "display_name",
          [](const Document& d) {
            CVlxString name;
            ThrowIfFailed(VLXGetDocumentDisplayName(d.Get("Document.display_name"), name), "VLXGetDocumentDisplayName");
            return Narrow(name);
          },
          "The name the host shows for the document.")
      .def_property_readonly("kind", &Kind, "The document's class: \"CATProduct\", \"CATPart\", ...")
      .def_property_readonly(
          "read_only",
          [](const Document& d) {
            bool value = false;
            ThrowIfFailed(VLXDocumentIsReadOnly(d.Get("Document.read_only"), value), "VLXDocumentIsReadOnly");
            return value;
          },
          "True when the document cannot be saved in place (its file or its folder is not writable).")
      .def_property(
          "modified",
          [](const Document& d) {
            bool value = false;
            ThrowIfFailed(VLXGetDocumentDirty(d.Get("Document.modified"), value), "VLXGetDocumentDirty");
            return value;
          },
          [](const Document& d, bool value) {
            ThrowIfFailed(VLXSetDocumentDirty(d.Get("Document.modified"), value), "VLXSetDocumentDirty");
          },
          "The document's modified state; settable.")
      .def_property_readonly(
          "root",
          [](const Document& d) {
            CATBaseUnknown_var root;
            // A part document's root product counts too.
            ThrowIfFailed(VLXGetProduct(d.Get("Document.root"), root, true, false, false), "VLXGetProduct");
            return WrapProduct(d.Handle().Session(), std::move(root));
          },
          "The document's root product (None when it has none).")
      .def_property_readonly("part", &PartOf, "The part object of a part document; None for any other document.")
      .def_property_readonly("containers", &Containers, "The document's applicative containers, in the host's order.")
      .def_property_readonly("root_container", &RootContainer, "The document's root container.")
      .def("save", &Save,
           "Saves the document to its storage name (atomically). OSError with the host's reason when the\n"
           "file cannot be written; the file is then as it was.")
      .def("close", &Close,
           "Takes the document out of the session; this object cannot be used afterwards (ValueError).")
      .def_property_readonly("closed", &Document::Closed, "True once close() was called on this object.")
      .def(
          "__eq__", [](const Document& a, const Document& b) { return Same(a, b); }, py::is_operator())
      .def("__hash__", [](const Document& d) { return Hash(d); })
      .def("__repr__", [](const Document& d) {
        // Never raises, as Product's.
        if (d.Closed() || d.Handle().Unchecked().IsNull() || !d.Handle().Session()->Open())
          return std::string("<Document (closed)>");
        if (!d.Handle().Session()->OnThread()) return std::string("<Document (another thread's)>");
        return fmt::format("<Document {}>", StorageName(d.Get("Document.__repr__")));
      });

  py::class_<Container>(m, "Container",
                        "An applicative container of a document (or its root container), as it was when listed.")
      .def_property_readonly("name", &Container::Name, "The container's name.")
      .def_property_readonly("type", &Container::Type, "The container's type.")
      .def_property_readonly("super_type", &Container::SuperType, "The container's super type.")
      .def_property_readonly("member_count", &Container::MemberCount, "The number of its members, of any type.")
      .def("members", &Container::Members, py::arg("type"),
           "The aliases of the container's members of that type (e.g. \"CATIConnector\"), in its order.")
      .def("__repr__", [](const Container& c) {
        return fmt::format("<Container {} ({}, {} member{})>", vlxdoc::Printable(c.Name()), vlxdoc::Printable(c.Type()),
                           c.MemberCount(), c.MemberCount() == 1 ? "" : "s");
      });

  py::class_<Part>(m, "Part", "The part object of a part document.")
      .def_property_readonly("alias", &Part::Alias, "The part's alias.");

  py::class_<Walk> walk(m, "_Walk", "The iterator of Product.walk().");
  walk.def(
          "__iter__", [](Walk& self) -> Walk& { return self; }, py::return_value_policy::reference_internal)
      .def("__next__", &Walk::Next, "The next (depth, product).");
  // next() and for loops take the slot; __next__ stays for explicit calls.
  auto* walkType = reinterpret_cast<PyTypeObject*>(walk.ptr());
  walkType->tp_iternext = &WalkNext;
  PyType_Modified(walkType);

  py::class_<Product> product(m, "Product", "A product of a session: a reference product or an instance of one.");
  // Freed directly when it is as OwnProduct makes it (ProductDealloc); a type with a
  // dictionary or collected cycles would need pybind11's.
  g_productType = reinterpret_cast<PyTypeObject*>(product.ptr());
  if (!PyType_HasFeature(g_productType, Py_TPFLAGS_HAVE_GC) && g_productType->tp_dictoffset == 0) {
    g_pybindDealloc = g_productType->tp_dealloc;
    g_productType->tp_dealloc = &ProductDealloc;
    PyType_Modified(g_productType);
  }
  product
      .def_property_readonly(
          "instance_name", [](const Product& p) { return InstanceName(p.Get("Product.instance_name")); },
          "The instance name (empty when the host gives none).")
      .def_property_readonly(
          "part_number", [](const Product& p) { return PartNumber(p.Get("Product.part_number")); }, "The part number.")
      .def_property_readonly(
          "is_reference",
          [](const Product& p) {
            return Flag(p, &VLXProductIsReference, "VLXProductIsReference", "Product.is_reference");
          },
          "True for a reference product.")
      .def_property_readonly(
          "is_component",
          [](const Product& p) -> std::optional<bool> {
            // An instance whose reference is not loaded is neither: there is no file to tell.
            const CATBaseUnknown_var& handle = p.Get("Product.is_component");
            if (!Flag(p, &VLXProductIsReference, "VLXProductIsReference", "Product.is_component") &&
                Reference(handle).IsNull())
              return std::nullopt;
            return Flag(p, &VLXProductIsComponent, "VLXProductIsComponent", "Product.is_component");
          },
          "True when the product's reference is stored in its father's file; None for an instance whose\n"
          "reference is not loaded (reference is None).")
      .def_property_readonly(
          "reference",
          [](const Product& p) { return WrapProduct(p.Handle().Session(), Reference(p.Get("Product.reference"))); },
          "The product's reference product; None when it is not loaded.")
      .def_property_readonly(
          "father", [](const Product& p) { return WrapProduct(p.Handle().Session(), Father(p.Get("Product.father"))); },
          "The reference product that holds this one in its file; None for a root product. For an instance\n"
          "that is the reference it is an instance under (its file's root), not the instance that a walk\n"
          "came through: Shoulder.1's father is Robot, not Robot.1.")
      .def_property_readonly(
          "children",
          [](const Product& p) {
            py::list list;
            for (CATBaseUnknown_var& child : Children(p.Get("Product.children")))
              list.append(OwnProduct(p.Handle().Session(), std::move(child)));
            return list;
          },
          "The product's children, in the host's order.")
      .def_property_readonly(
          "document",
          [](const Product& p) {
            CATBaseUnknown_var document;
            ThrowIfFailed(VLXGetDocument(p.Get("Product.document"), document, false), "VLXGetDocument");
            return WrapDocument(p.Handle().Session(), std::move(document));
          },
          "The document that holds the product (None when none does).")
      .def(
          "walk", [](const Product& p, bool expandAll) { return Walk(p, expandAll); }, py::arg("expand_all") = false,
          "Yields (depth, product) depth first: the product at depth 0, then its children. A product shared\n"
          "by several instances has its children walked at its first instance only, unless expand_all.")
      .def(
          "__eq__", [](const Product& a, const Product& b) { return Same(a, b); }, py::is_operator())
      .def("__hash__", [](const Product& p) { return Hash(p); })
      .def("__repr__", &Repr, "The product as a line of `vlxdoc tree` shows it.");
}

}  // namespace vlx::python
