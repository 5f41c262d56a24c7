/*
 * Stateless helpers that compute sizes and a text from their arguments alone.
 */
#include "update_check/info_layout.hpp"

#include "base/num.hpp"

namespace dorvane::update_check {

std::optional<int> _auto_wrap_length(int width, int padx, int extra) {
  int w = width - 2 * padx - extra;
  if (w > 80) return w;
  return std::nullopt;
}

int qr_subsample_factor(int image_width, int target_width) {
  if (image_width <= 0 || target_width <= 0) return 1;
  // 375 / 150 = 2.5 rounds to 2; 60 / 150 = 0.4 rounds to 0 and is raised to 1.
  int f = static_cast<int>(num::round_half_even(static_cast<double>(image_width) / target_width));
  return f < 1 ? 1 : f;
}

std::string HELP_HINT(const OnlineSettings& settings) {
  return "\n\n遇到问题？看帮助或关注公众号【" + settings.WECHAT_NAME + "】留言。";
}

}  // namespace dorvane::update_check
