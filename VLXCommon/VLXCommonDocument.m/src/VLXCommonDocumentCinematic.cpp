// Kinematics: copying recorded replays into the maker's kinematics model.
#include "VLXCommonDocumentCinematic.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <utf8.h>

#include "CATIReplay.h"
#include "VLXCommonDocumentFrame.h"
#include "VLXCommonDocumentInstanceName.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXCommonFeature.h"

namespace {

// Host errors caught in this unit are converted with an empty path and the line -1.
constexpr vlx::frame::Unit kUnit{"VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentCinematic.cpp", true};

// The catch texts: each function's declaration.
constexpr const char* kExtractText =
    "VORLIX_ERROR VLXExtractCinematicData(const CATBaseUnknown_var&\tispBaseUnknownOnProduct, CVlxProductItf* "
    "pIProduct)";
constexpr const char* kTraverseSystemText =
    "VORLIX_ERROR VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnRootProduct, "
    "CVlxSystemItf* ipSystem )";
constexpr const char* kTraverseProductText =
    "VORLIX_ERROR VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct, "
    "CVlxProductItf* pIProduct, std::set<CVlxProductItf*>& productsAlreadyDone)";

// The document's replays, each entry with a reference of ours: every entry not yet
// released is released when the list goes, on every path (a failure, a host raise).
class ReplayList {
 public:
  ReplayList() = default;
  ReplayList(const ReplayList&) = delete;
  ReplayList& operator=(const ReplayList&) = delete;
  ~ReplayList() {
    for (int r = released_ + 1; r <= list_.Size(); ++r)
      if (CATIReplay* piReplay = list_[r]) piReplay->Release();
  }
  CATListPtrCATIReplay& List() noexcept { return list_; }
  // Releases entry r, the next one not yet released.
  void ReleaseUpTo(int r) {
    for (; released_ < r; ++released_)
      if (CATIReplay* piReplay = list_[released_ + 1]) piReplay->Release();
  }

 private:
  CATListPtrCATIReplay list_;
  int released_ = 0;  // entries 1 to released_ are released
};

// A list of the maker's model, released once when it goes, on every path.
class ListRelease {
 public:
  explicit ListRelease(CVlxListItf* list) noexcept : list_(list) {}
  ListRelease(const ListRelease&) = delete;
  ListRelease& operator=(const ListRelease&) = delete;
  ~ListRelease() { list_->Release(); }

 private:
  CVlxListItf* list_;
};

// Whether two texts are the same code units. The walk compares an instance's name with
// every child's, mostly of the same length and differing within the first few code
// units, so they are compared here eight bytes at a time rather than in a call of
// memcmp for each child.
template <class Char>
bool SameUnits(std::basic_string_view<Char> a, std::basic_string_view<Char> b) noexcept {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  const Char* p = a.data();
  const Char* q = b.data();
  constexpr std::size_t kWord = sizeof(std::uint64_t) / sizeof(Char);
  if (size < kWord) {
    for (std::size_t i = 0; i < size; ++i)
      if (p[i] != q[i]) return false;
    return true;
  }
  const auto word = [](const Char* at) noexcept {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  for (std::size_t i = 0; i + kWord <= size; i += kWord)
    if (word(p + i) != word(q + i)) return false;
  // The last word, which overlaps the ones compared when the size is no multiple of it.
  return word(p + size - kWord) == word(q + size - kWord);
}

// An instance's name as the walk compares it with each child's: its code units, and
// its UTF-8 form, made once for all the children.
//
// A child's name read without fault is the UTF-16 form of the host's text, which is
// valid UTF-8; both conversions are exact and refuse what is no Unicode (an unpaired
// surrogate, an overlong or surrogate encoding), so the two names are the same code
// units exactly when their sizes agree and the host's bytes are the instance's UTF-8.
// The bytes lie with the text's count, which the read has just touched, where the code
// units are an allocation of their own: across thousands of children (each name read
// again for every instance) that is a cache miss saved per child.
// The instance's name is read once for the listing: the maker's model does not rename
// an instance while its product is walked.
class InstanceKey {
 public:
  explicit InstanceKey(const CVlxString& instance) : wide_(instance.Wide()) {}

  // Whether the child's name, as read, is the instance's name.
  bool Matches(const vlx::structure::InstanceNameView& child) {
    if (wide_.size() != child.wide.size()) return false;
    // Empty on both sides; or a name the host refused, or a conversion that gave nothing.
    if (child.wide.empty()) return true;
    if (!made_) Make(wide_);
    if (!valid_) return SameUnits<char16_t>(wide_, child.wide);
    return SameUnits<char>(narrow_, child.text.Bytes());
  }

 private:
  const std::u16string& wide_;
  void Make(const std::u16string& wide) {
    made_ = true;
    try {
      utf8::utf16to8(wide.begin(), wide.end(), std::back_inserter(narrow_));
      valid_ = true;
    } catch (const utf8::exception&) {
      valid_ = false;  // compared as code units, which then match no child's
    }
  }
  std::string narrow_;
  bool made_ = false;
  bool valid_ = false;
};

// The samples of one product-move channel, delivered to track in order; a sample whose
// time or position cannot be read is skipped.
void DeliverSamples(CATIReplayChannelProductMove& channel, int count, CVlxTrackItf& track) {
  for (int s = 1; s <= count; ++s) {
    double time = 0;
    if (FAILED(channel.GetSampleTime(s, time))) continue;
    double p[12];
    if (FAILED(channel.GetSamplePosition(s, p))) continue;
    track.AddSample(time, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]);
  }
}

}  // namespace

// ---- replay extraction for one product -------------------------------------------------------

VORLIX_ERROR VLXExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxProductItf* pIProduct) {
  return vlx::frame::Run(kUnit, kExtractText, __LINE__, [&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    VLX_FAIL_IF(!pIProduct, vlx::key::NULLPointer, u"pIProduct");
    bool bIsComponent = false;
    VLX_RETURN_IF_FAILED(VLXProductIsComponent(ispBaseUnknownOnProduct, bIsComponent));
    if (bIsComponent) return;  // a component's replays are its father document's
    CATBaseUnknown_var spBaseUnknownOnDocument;
    const bool bDocumentRequired = true;
    VLX_RETURN_IF_FAILED(VLXGetDocument(ispBaseUnknownOnProduct, spBaseUnknownOnDocument, bDocumentRequired));
    VLX_FAIL_IF(!spBaseUnknownOnDocument, vlx::key::NULLPointer, u"spBaseUnknownOnDocument");
    CATIReplayFactory_var spReplayFactory(spBaseUnknownOnDocument);
    if (!spReplayFactory) return;  // a document without replays
    ReplayList replays;
    static_cast<void>(spReplayFactory->GetReplays(replays.List()));  // the host's answer is not examined
    for (int r = 1; r <= replays.List().Size(); ++r) {
      CATIReplay* piReplay = replays.List()[r];
      VLX_FAIL_IF(!piReplay, vlx::key::NULLPointer, u"piReplay");
      CVlxString replayAlias;
      VLX_RETURN_IF_FAILED(VLXFeatureGetAlias(piReplay, replayAlias));
      CVlxReplayItf* pIVorlixReplay = pIProduct->FindReplayByAlias(replayAlias);
      VLX_FAIL_IF(!pIVorlixReplay, vlx::key::NULLPointer, u"pIVorlixReplay");
      int nbChannels = 0;
      if (FAILED(piReplay->GetNbChannels(nbChannels))) nbChannels = 0;
      for (int c = 1; c <= nbChannels; ++c) {
        // Each is released when the channel is done with, whether it was skipped or not:
        // the moved product first, then the product-move interface, then the channel.
        CATBaseUnknown* piChannel = nullptr;
        if (FAILED(piReplay->GetChannel(c, piChannel))) continue;
        const CATBaseUnknown_var spChannel = CATBaseUnknown_var::Adopt(piChannel);
        VLX_FAIL_IF(!piChannel, vlx::key::NULLPointer, u"piChannel");
        void* pvProductMove = nullptr;
        if (FAILED(piChannel->QueryInterface(IID_CATIReplayChannelProductMove, &pvProductMove))) continue;
        auto* piProductMove = static_cast<CATIReplayChannelProductMove*>(static_cast<CATBaseUnknown*>(pvProductMove));
        const CATBaseUnknown_var spProductMove = CATBaseUnknown_var::Adopt(piProductMove);
        // A query that succeeds without an interface is no product move either.
        if (!piProductMove) continue;
        CATBaseUnknown* piMovedProduct = nullptr;
        if (FAILED(piProductMove->GetMovedProduct(piMovedProduct))) continue;
        const CATBaseUnknown_var spMovedProduct = CATBaseUnknown_var::Adopt(piMovedProduct);
        CVlxString movedAlias;
        VLX_RETURN_IF_FAILED(VLXFeatureGetAlias(spMovedProduct, movedAlias));
        void* pCounterpart = pIProduct->FindByAlias(movedAlias);
        if (!pCounterpart) continue;  // a product the maker does not follow
        CVlxTrackItf* pITrack = pIVorlixReplay->GetTrack(pCounterpart);
        if (!pITrack) continue;
        int nbSamples = 0;
        if (FAILED(piProductMove->GetNbSamples(nbSamples))) continue;
        DeliverSamples(*piProductMove, nbSamples, *pITrack);
      }
      replays.ReleaseUpTo(r);
    }
  });
}

// ---- product-tree traversal -----------------------------------------------------------------

VORLIX_ERROR VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnRootProduct,
                                                CVlxSystemItf* ipSystem) {
  return vlx::frame::Run(kUnit, kTraverseSystemText, __LINE__, [&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(!ispBaseUnknownOnRootProduct, vlx::key::NULLPointer, u"spBaseUnknownOnRootProduct");
    VLX_FAIL_IF(!ipSystem, vlx::key::NULLPointer, u"ipSystem");
    CVlxListItf* pIProductList = ipSystem->GetProductList();
    VLX_FAIL_IF(!pIProductList, vlx::key::NULLPointer, u"pIProductList");
    CVlxProductItf* pIRootProduct = nullptr;
    {
      const ListRelease release(pIProductList);
      for (std::uint64_t i = 0; i < pIProductList->Size(); ++i) {
        auto* pCurrentProduct = static_cast<CVlxProductItf*>(pIProductList->At(i));
        VLX_FAIL_IF(!pCurrentProduct, vlx::key::NULLPointer, u"pCurrentProduct");
        CVlxString partNumber;
        VLX_RETURN_IF_FAILED(VLXProductPartNumber(ispBaseUnknownOnRootProduct, partNumber));
        if (pCurrentProduct->GetName() == partNumber) {
          pIRootProduct = pCurrentProduct;  // the first match wins
          break;
        }
      }
    }
    if (!pIRootProduct) return;
    std::set<CVlxProductItf*> productsAlreadyDone;
    VLX_RETURN_IF_FAILED(
        VLXTraverseAndExtractCinematicData(ispBaseUnknownOnRootProduct, pIRootProduct, productsAlreadyDone));
  });
}

VORLIX_ERROR VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                CVlxProductItf* pIProduct,
                                                std::set<CVlxProductItf*>& productsAlreadyDone) {
  return vlx::frame::Run(kUnit, kTraverseProductText, __LINE__, [&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    VLX_FAIL_IF(!pIProduct, vlx::key::NULLPointer, u"pIProduct");
    VORLIX_ERROR extracted = VLXExtractCinematicData(ispBaseUnknownOnProduct, pIProduct);
    productsAlreadyDone.insert(pIProduct);  // whatever the extraction's outcome
    VLX_RETURN_IF_FAILED(extracted);
    CVlxListItf* pIInstanceList = pIProduct->GetInstanceList();
    VLX_FAIL_IF(!pIInstanceList, vlx::key::NULLPointer, u"pIInstanceList");
    const ListRelease release(pIInstanceList);
    for (std::uint64_t i = 0; i < pIInstanceList->Size(); ++i) {
      auto* pICurrentInstance = static_cast<CVlxInstanceItf*>(pIInstanceList->At(i));
      VLX_FAIL_IF(!pICurrentInstance, vlx::key::NULLPointer, u"pICurrentInstance");
      CVlxProductItf* pICurrentProduct = pICurrentInstance->GetProduct();
      VLX_FAIL_IF(!pICurrentProduct, vlx::key::NULLPointer, u"pICurrentProduct");
      if (productsAlreadyDone.count(pICurrentProduct) != 0) continue;  // walked from an earlier instance
      std::vector<CATBaseUnknown_var> vBaseUnknownOnChildrenProduct;
      VLX_RETURN_IF_FAILED(VLXGetChildrenProduct(ispBaseUnknownOnProduct, vBaseUnknownOnChildrenProduct));
      // Each child's in turn, read as a view of the host's text: only compared, never kept.
      vlx::structure::InstanceNameView instanceName;
      InstanceKey key(pICurrentInstance->GetName());
      for (std::size_t j = 0; j < vBaseUnknownOnChildrenProduct.size(); ++j) {
        VLX_FAIL_IF(!vBaseUnknownOnChildrenProduct[j], vlx::key::NULLPointer, u"vBaseUnknownOnChildrenProduct[j]");
        const CATBaseUnknown_var& spChild = vBaseUnknownOnChildrenProduct[j];
        VLX_RETURN_IF_FAILED(vlx::structure::ReadInstanceName(spChild, instanceName));
        if (!key.Matches(instanceName)) continue;
        CATBaseUnknown_var spReferenceProduct;
        VLX_RETURN_IF_FAILED(VLXProductGetReferenceProduct(spChild, spReferenceProduct));
        VLX_RETURN_IF_FAILED(
            VLXTraverseAndExtractCinematicData(spReferenceProduct, pICurrentProduct, productsAlreadyDone));
      }
    }
  });
}
