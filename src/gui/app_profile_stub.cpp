// Temporary stand-ins for the profile step of the profile forms, so that the workflows run end to
// end: the profile of the chosen template is built with profile_builder, with no confirmation
// dialog. Replaced by the profile forms' own file.
#include "base/files.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"

namespace dorvane::gui {

namespace {
// The error_code overload turns a failed lookup into false instead of an exception, and an empty
// path is answered before the disk is asked.
bool is_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(files::from_utf8(p), ec);
}
}  // namespace

std::optional<std::string> App::_extract_profile(const std::string& src) {
  const std::optional<std::string> out = profile_builder(src);
  // The build above runs on the calling thread; its outcome is stored in one call on the window's
  // thread, so path, flags and box change together. A failed build stores an empty path.
  _run_on_main([this, out] {
    state.profile_path.set(out.value_or(""));
    state._profile_confirmed = false;
    state._profile_abandoned = false;
    _update_profile_box();
  });
  return out;
}

void App::_do_profile(const std::string&) {
  // One call reads all three, so mode, manual file and template belong to the same moment.
  const auto [mode, manual, tpl] = _run_on_main([this] {
    return std::make_tuple(state.input_mode.get(), state.manual_profile_path, text::strip(state.template_path.get()));
  });
  if (mode == "manual") {
    if (is_file(manual)) {
      _run_on_main([this, manual = manual] {
        state.profile_path.set(manual);
        _update_profile_box();
      });
      state._profile_confirmed = true;
      return;
    }
    _post([this] {
      dialogs->info("请先填写格式要求",
                    "当前为「手动填写格式」模式，请先点「手动填写格式要求」录入格式，再点击下一步。");
    });
    return;
  }
  if (is_file(tpl)) {
    const auto out = _extract_profile(tpl);
    _debug(out ? "学校模板画像已保存：" + *out : "学校模板要求提取失败（模板可能无样式/批注）");
    return;
  }
  _run_on_main([this] { state.profile_path.set(""); });
  state._profile_confirmed = true;
  _post([this] {
    dialogs->info("无需提取学校要求",
                  "未选择学校模板，将按通用论文格式规范检查 / 修正。\n\n"
                  "如需按学校具体要求处理，请点「上一步」回到第①步，先选择学校模板再重做。");
    _update_profile_box();
  });
}

// A profile file that still exists wins over the template, which is built again only when that
// file is gone or was never set. An abandoned profile ends the search at once.
std::optional<std::string> App::_ensure_profile_ready() {
  if (state._profile_abandoned) return std::nullopt;
  const auto [profile, tpl] =
      _run_on_main([this] { return std::make_pair(text::strip(state.profile_path.get()), text::strip(state.template_path.get())); });
  if (is_file(profile)) return profile;
  if (is_file(tpl)) return _extract_profile(tpl);
  return std::nullopt;
}

std::optional<std::string> App::_confirm_profile_if_needed() {
  auto p = _ensure_profile_ready();
  // Set after the call above, because _extract_profile clears the flag on its way.
  if (p) state._profile_confirmed = true;
  return p;
}

}  // namespace dorvane::gui
