// A package through the checker's document figures and its generic checks.
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/format_checker/checks.hpp"
#include "core/format_checker/stats.hpp"
#include "fuzz_util.hpp"

using namespace dorvane;
namespace fc = dorvane::format_checker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::write_input(data, size);
  fuzz::guarded([&] {
    docxutils::Package pkg = docxutils::load(path);
    docxutils::StylesMap styles;
    fuzz::guarded([&] { styles = docxutils::load_styles(path); });
    auto paras = docxutils::paragraphs(pkg.root(), &styles);
    docxutils::DocFormat fmt;
    fuzz::guarded([&] { fmt = docxutils::load_doc_format(pkg.z); });
    const docxutils::Reading rd = docxutils::read_records(paras, fmt, styles, docxutils::general_view());
    fc::Stats st = fc::collect_stats(pkg.z, rd);
    (void)st.to_json().dump();
    (void)fc::check_headings(rd);
    (void)fc::check_heading_styles(st);
    (void)fc::check_three_line(st.tables);
    (void)fc::check_fonts(st.font_c);
    (void)fc::check_sizes(st.sz_c);
    (void)fc::check_indent(st.body_total, st.body_no_indent);
    (void)fc::check_margins(st.margins);
    (void)fc::check_punct(rd);
    (void)fc::check_references(rd);
    (void)fc::check_captions(rd);
    pkg.close();
  });
  return 0;
}
