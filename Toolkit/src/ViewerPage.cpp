/*
 * Hands out the viewer page embedded in the binary and fills a page with a model and clash
 * results. ViewerPage gives the page's bytes, or an empty view when the build leaves it out.
 * PageWithGltf puts Base64 text in place of the marks in a page, and ViewerPageData makes JSON
 * that can serve as its data. The functions share no state.
 */
#include "VLXToolkitViewerPage.h"

#include <algorithm>

#include "VLXToolkitClash.h"
#include "VLXToolkitFailure.h"

#if VLXDOC_VIEWER_PAGE
// The page's bytes, assembled into the read-only data from the file that the build made,
// with a symbol at each end.
asm(".pushsection .rodata,\"a\",@progbits\n"
    ".global vlxdoc_viewer_page_begin\n"
    ".global vlxdoc_viewer_page_end\n"
    "vlxdoc_viewer_page_begin:\n"
    ".incbin \"" VLXDOC_VIEWER_PAGE_FILE
    "\"\n"
    "vlxdoc_viewer_page_end:\n"
    ".byte 0\n"
    ".popsection\n");

extern "C" const char vlxdoc_viewer_page_begin[];
extern "C" const char vlxdoc_viewer_page_end[];
#endif

namespace vlxdoc {

std::string_view ViewerPage() {
#if VLXDOC_VIEWER_PAGE
  // The view points straight into the read-only data, so it stays valid for the whole run; the
  // zero byte after the end symbol is not counted.
  return {vlxdoc_viewer_page_begin, static_cast<std::size_t>(vlxdoc_viewer_page_end - vlxdoc_viewer_page_begin)};
#else
  return {};
#endif
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned char step, a byte from 0x80 up could sign-extend over its neighbours'
    // bits.
    const auto group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 63U];
  }
  // One or two bytes remain, padded to four characters: the single byte 0x4D gives "TQ==".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const auto group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                       (two ? static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 : 0U);
    text += kDigits[(group >> 18) & 63U];
    text += kDigits[(group >> 12) & 63U];
    text += two ? kDigits[(group >> 6) & 63U] : '=';
    text += '=';
  }
  return text;
}

std::string PageWithGltf(std::string_view page, std::string_view glb, std::string_view data) {
  const std::size_t mark = page.find(kViewerGltfMark);
  if (mark == std::string_view::npos) throw Failure("the viewer page built into this vlxdoc has no place for the glTF");
  const std::size_t dataMark = data.empty() ? std::string_view::npos : page.find(kViewerDataMark);
  // The page is copied front to back, so the data mark must follow the glTF mark, or dataMark -
  // rest below would wrap around.
  if (!data.empty() && (dataMark == std::string_view::npos || dataMark < mark))
    throw Failure("the viewer page built into this vlxdoc has no place for the clashes");
  const std::string encoded = Base64(glb);
  const std::string encodedData = Base64(data);
  std::string html;
  html.reserve(page.size() + encoded.size() + encodedData.size());
  html.append(page.substr(0, mark)).append(encoded);
  const std::size_t rest = mark + kViewerGltfMark.size();
  // Without data, a data mark in the page stays as it is.
  if (dataMark == std::string_view::npos) return html.append(page.substr(rest));
  return html.append(page.substr(rest, dataMark - rest))
      .append(encodedData)
      .append(page.substr(dataMark + kViewerDataMark.size()));
}

std::string ViewerPageData(const std::string& file, const std::string& replay, std::vector<std::string>& warnings,
                           std::ostream* progress) {
  ClashOptions options;
  options.replay = replay;
  try {
    const ClashResult clash = Clash(file, options, progress);
    for (const std::string& warning : clash.warnings)
      if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
    return "{\"clash\":" + ClashJson(clash) + "}";
  } catch (const Failure& failure) {
    // A Failure costs only the clashes; the "{}" returned is not empty, so PageWithGltf still
    // needs the data mark.
    warnings.push_back(std::string("the page shows no clashes: ") + failure.what());
    return "{}";
  }
}

}  // namespace vlxdoc
