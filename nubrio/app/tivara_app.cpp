#include "tivara_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>

#include "cmd.h"
#include "cmdlib/backend.h"
#include "tab2_dialog.h"

#include "framework/dialog.h"
#include "framework/presenters.h"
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
  // The library may still be delivering a report to the panel: unregister the
  // handler and let that delivery finish before the windows go.
  CMD_SetCallbackAsyncMes(nullptr, nullptr);
  QElapsedTimer waited;
  waited.start();
  auto backend = cmdlib::CurrentBackend();
  while (backend && !backend->Idle() && waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  dlg.version_up_panel().JoinWorkers();
  return false;
}

}  // namespace nubrio
