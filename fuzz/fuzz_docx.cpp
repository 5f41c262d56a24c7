// A byte string as a .docx package through the document layer's readers.
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/toc.hpp"
#include "fuzz_util.hpp"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::write_input(data, size);
  fuzz::guarded([&] {
    docxutils::Package pkg = docxutils::load(path);
    docxutils::StylesMap styles;
    fuzz::guarded([&] { styles = docxutils::load_styles(path); });
    auto paras = docxutils::paragraphs(pkg.root(), &styles);
    for (const auto& p : paras) (void)docxutils::is_toc_style_id(p.style, &styles);
    (void)docxutils::margins(pkg.root());
    (void)docxutils::tables(pkg.root());
    if (!styles.empty()) (void)docxutils::style_xml(path, styles.entries().front().first);
    fuzz::guarded([&] { (void)docxutils::comments(path); });
    pkg.close();
  });
  return 0;
}
