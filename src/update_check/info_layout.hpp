#pragma once
// The arithmetic of the About and Help windows that needs no window: a label's wrap length
// following its container, the subsampling factor of a QR image, and texts filled from the
// maker's settings.
#include <optional>
#include <string>

#include "update_check/settings.hpp"

namespace dorvane::update_check {

// The wrap length for a container size report of `width`: width − 2·padx − extra when that is
// greater than 80; nullopt (keep the current wrap length) otherwise, as for a frame not laid out.
std::optional<int> _auto_wrap_length(int width, int padx, int extra = 0);

// The whole-number factor that brings an image of `image_width` towards `target_width`: the
// ratio rounded half to even, at least 1.
int qr_subsample_factor(int image_width, int target_width);

// "\n\n遇到问题？看帮助或关注公众号【%s】留言。" with WECHAT_NAME.
std::string HELP_HINT(const OnlineSettings& settings);

}  // namespace dorvane::update_check
