#pragma once
// System DPI awareness for the process. X11 scales through Tk's own `tk scaling`; there is
// nothing to switch on, so this returns false and does nothing.
namespace dorvane::platform {

bool set_process_dpi_aware() noexcept;

}  // namespace dorvane::platform
