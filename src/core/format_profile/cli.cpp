#include "core/format_profile/cli.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "core/format_profile/extract.hpp"

namespace dorvane::format_profile {

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& /*err*/) {
  if (argv.size() < 2) {
    out << USAGE << "\n";
    return 1;
  }
  const std::string& tpl = argv[1];
  std::optional<std::string> output;
  auto o = std::find(argv.begin() + 1, argv.end(), "-o");
  if (o != argv.end()) {
    if (o + 1 == argv.end()) {
      out << USAGE << "\n";
      return 1;
    }
    output = *(o + 1);
  }
  const bool to_file = output && !output->empty();
  const auto tpl_path = files::from_utf8(tpl);
  const auto out_path = to_file ? files::from_utf8(*output) : std::filesystem::path();
  // Checked before reading: the template must never be opened for writing.
  if (to_file) files::check_output_paths({tpl_path}, {out_path});

  const std::string text = json::dumps(extract(tpl_path), 2, false, false);
  if (to_file) {
    files::atomic_write(out_path, text);
    out << "已写出格式画像 -> " << *output << "\n";
  } else {
    out << text << "\n";
  }
  return 0;
}

}  // namespace dorvane::format_profile
