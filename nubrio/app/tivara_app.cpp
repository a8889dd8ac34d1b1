#include "tivara_app.h"

#include "cmd.h"
#include "tab2_dialog.h"

#include "framework/dialog.h"
#include "framework/presenters.h"
#include "framework/ui_thread.h"
#include "tivara_dlg.h"
#include "resources.h"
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
  // The library may still be delivering a report to the panel: unregistering
  // the handler returns once that delivery is over, and the delivery may need
  // this thread to carry out its control changes meanwhile.
  framework::CallKeepingUiAlive([] { CMD_SetCallbackAsyncMes(nullptr, nullptr); });
  dlg.version_up_panel().JoinWorkers();
  return false;
}

}  // namespace nubrio
