#include "nubrio/app/tivara_app.h"

#include <cstdlib>

#include "framework/dialog.h"
#include "framework/presenters.h"
#include "nubrio/app/tivara_dlg.h"
#include "nubrio/resources/resources.h"
#include "platform/services.h"

namespace nubrio {

bool CTivaraApp::InitInstance() {
  // Common controls need no initialisation with our framework.
  DefaultInitInstance();
  framework::SetAppTitle("Nubrio");
  if (!platform::StartSockets(1, 1)) {
    framework::MessageBox(nullptr, res::String(res::kIdsSocketsInitFailed), framework::MbIcon::kNone);
    return false;
  }
  platform::SetRegistryKey("Local AppWizard-Generated Applications");
  CTivaraDlg dlg;
  dlg.DoModal();
  return false;
}

}  // namespace nubrio
