#include "ViewerPage.h"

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
  // The length comes from the two symbols, so the zero byte after the end symbol is not counted.
  return {vlxdoc_viewer_page_begin, static_cast<std::size_t>(vlxdoc_viewer_page_end - vlxdoc_viewer_page_begin)};
#else
  return {};
#endif
}

}  // namespace vlxdoc
