#include "core/format_profile/cli.hpp"

#include "base/cli.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "core/format_profile/extract.hpp"

namespace dorvane::format_profile {

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& /*err*/) {
  const cli::Args args = cli::parse(argv, {"format-profile", {}, {"-o"}, 1});
  if (args.help) {
    out << USAGE << "\n";
    return 0;
  }
  if (args.operands.empty() || !args.missing_value.empty()) {
    out << USAGE << "\n";
    return 1;
  }
  const std::string& tpl = args.operands[0];
  const std::optional<std::string> output = args.value("-o");
  const bool to_file = output.has_value();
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
