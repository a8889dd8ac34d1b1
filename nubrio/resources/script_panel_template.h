// Dialog template 134: the script runner panel.
#pragma once

#include "framework/template.h"

namespace nubrio::res {

framework::DialogTemplate ScriptPanelTemplate();  // 134

}  // namespace nubrio::res
