// CTivaraApp: starts the platform services and shows the main window modally.
#pragma once

#include "framework/app.h"

namespace nubrio {

class CTivaraApp : public framework::CWinApp {
 public:
  bool InitInstance() override;
};

}  // namespace nubrio
