/*
 * Finds the program's folder and the user's data and state folders, splits paths, and maps Windows
 * paths to local ones. Drive letters become folders under VELKA_DRIVES or, without it, under the
 * data home.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace platform {

std::string ExeDir() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return DirName(p);
}

std::string BaseName(const std::string& path) {
  auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives "".
std::string DirName(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return "";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

// An XDG base directory: `variable`, or `fallback` under the home folder.
static std::string XdgDir(const char* variable, const char* fallback) {
  // A variable set to nothing counts as unset.
  if (const char* x = std::getenv(variable); x && *x) return x;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + fallback;
}

std::string DataHome() { return XdgDir("XDG_DATA_HOME", "/.local/share"); }
std::string StateHome() { return XdgDir("XDG_STATE_HOME", "/.local/state"); }

static std::string DrivesRoot() {
  if (const char* d = std::getenv("VELKA_DRIVES"); d && *d) return d;
  return DataHome() + "/velka/drives";
}

// With the drives root /d, "C:\x\y" becomes "/d/c/x/y", and so does "C:x\y", as a drive has no
// current folder here. Without a drive letter only the backslashes change.
std::string MapWindowsPath(const std::string& path) {
  std::string rest = path;
  std::string prefix;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    prefix = DrivesRoot() + "/" +
             static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    rest = path.substr(2);
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') rest = "/" + rest;
  }
  for (char& ch : rest)
    if (ch == '\\') ch = '/';
  return prefix + rest;
}

}  // namespace platform
