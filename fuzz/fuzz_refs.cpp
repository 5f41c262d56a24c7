// A package through ref-reformat: locate and parse the list, then write the copy back.
#include <filesystem>
#include <system_error>

#include "core/docxutils/package.hpp"
#include "core/ref_reformat/parse.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "fuzz_util.hpp"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::write_input(data, size);
  const auto out = path.parent_path() / "output.docx";
  fuzz::guarded([&] {
    docxutils::Package pkg = docxutils::load(path);
    docxutils::StylesMap styles;
    fuzz::guarded([&] { styles = docxutils::load_styles(path); });
    auto paras = docxutils::paragraphs(pkg.root(), &styles);
    const docxutils::DocFormat fmt = docxutils::load_doc_format(pkg.z);
    pkg.close();
    auto refs = ref_reformat::extract_refs(docxutils::read_records(paras, fmt, styles, docxutils::general_view()));
    if (refs.empty()) return;
    auto results = ref_reformat::reformat(refs);
    (void)ref_reformat::_render(results);
    ref_reformat::_replace_in_docx(path, out, results);
  });
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return 0;
}
