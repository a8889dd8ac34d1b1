// The Graph Control dialog's template (135).
#pragma once

#include "framework/template.h"
#include "nubrio/resources/graph_config_ids.h"

namespace nubrio::res {

framework::DialogTemplate GraphConfigTemplate();

}  // namespace nubrio::res
