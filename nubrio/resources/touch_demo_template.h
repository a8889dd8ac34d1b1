// Dialog template 129: the touch demo panel.
#pragma once

#include "framework/template.h"

namespace nubrio::res {

framework::DialogTemplate TouchDemoTemplate();  // 129

}  // namespace nubrio::res
