// A package through the format checker's diagnosis and both forms of its report.
#include "base/json.hpp"
#include "core/format_checker/cli.hpp"
#include "core/format_checker/diagnose.hpp"
#include "fuzz_util.hpp"

using namespace dorvane;
namespace fc = dorvane::format_checker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::write_input(data, size);
  fuzz::guarded([&] {
    const Json profile = Json::object();
    fc::Diagnosis d = fc::_diagnose(path, profile);
    (void)fc::render_report(path.string(), profile, d);
    (void)fc::render_json(path.string(), profile, d).dump();
  });
  return 0;
}
