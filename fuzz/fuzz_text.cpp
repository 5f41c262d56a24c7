// A text through the requirement parser, the heading heuristics and the punctuation pass.
#include <string_view>

#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/punct.hpp"
#include "core/docxutils/reqparse.hpp"
#include "fuzz_util.hpp"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::guarded([&] { (void)docxutils::parse_comment_spec(text); });
  fuzz::guarded([&] { (void)docxutils::parse_page_spec(text); });
  fuzz::guarded([&] { (void)docxutils::detect_heading(text); });
  fuzz::guarded([&] { (void)docxutils::is_toc_residue(text); });
  fuzz::guarded([&] {
    auto [out, counts] = docxutils::replace_punct_in_text(text);
    (void)docxutils::punct_counts_summary(counts);
  });
  return 0;
}
