// Dialog template 129: the touch demo panel.
#pragma once

#include "framework/template.h"

namespace nubrio::res {

inline constexpr int kIdTouchDemoPanel = 129;

framework::DialogTemplate TouchDemoTemplate();  // 129

}  // namespace nubrio::res
