// A package through template profile extraction.
#include "base/json.hpp"
#include "core/format_profile/extract.hpp"
#include "fuzz_util.hpp"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::write_input(data, size);
  fuzz::guarded([&] {
    Json profile = format_profile::extract(path);
    (void)profile.dump();
  });
  return 0;
}
