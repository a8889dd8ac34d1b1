// CWinApp: the application object. Run() creates the Qt application (on the
// offscreen platform when there is no display), calls InitInstance and
// returns when it does.
#pragma once

#include <string>

namespace framework {

class CWinApp {
 public:
  virtual ~CWinApp() = default;
  // Returns the process exit code.
  int Run(int argc, char** argv);
  virtual bool InitInstance() = 0;
  // The framework's default instance initialisation.
  bool DefaultInitInstance();
};

// True when running on Qt's offscreen platform.
bool IsOffscreen();
// Chooses the offscreen platform when neither DISPLAY nor WAYLAND_DISPLAY is
// set and QT_QPA_PLATFORM does not say otherwise. Call before QApplication.
void ChoosePlatform();
// Log lines echoed to standard output (VELKA_LOG_ECHO=0 turns it off).
void EchoLine(const std::string& line);

}  // namespace framework
