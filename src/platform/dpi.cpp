/*
 * Answers false without touching any process state.
 */
#include "platform/dpi.hpp"

namespace dorvane::platform {

bool set_process_dpi_aware() noexcept { return false; }

}  // namespace dorvane::platform
