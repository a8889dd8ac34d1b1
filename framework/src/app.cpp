/*
 * Starts the Qt application: picks a display platform, constructs the application object and hands
 * over to InitInstance, then returns 0 whatever that call gave. The platform choice must come
 * before QApplication, which reads QT_QPA_PLATFORM as it is constructed.
 */
#include "framework/app.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace framework {

void ChoosePlatform() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && *qpa) return;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset, so DISPLAY="" without WAYLAND_DISPLAY selects offscreen.
  if ((!x || !*x) && (!w || !*w)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool IsOffscreen() {
  return QGuiApplication::platformName() == "offscreen" ||
         QGuiApplication::platformName() == "minimal";
}

void EchoLine(const std::string& line) {
  // Evaluated once, at the first call; a later change of the variable has no effect.
  static const bool echo = [] {
    const char* e = std::getenv("VELKA_LOG_ECHO");
    return !(e && std::strcmp(e, "0") == 0);
  }();
  if (!echo) return;
  static std::mutex m;  // keeps lines from different threads whole
  std::lock_guard<std::mutex> g(m);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool CWinApp::DefaultInitInstance() { return true; }

int CWinApp::Run(int argc, char** argv) {
  ChoosePlatform();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  InitInstance();
  return 0;
}

}  // namespace framework
