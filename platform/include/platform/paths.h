// Where things are on disk.
#pragma once

#include <string>

namespace platform {

// Folder of the running executable, without a trailing "/".
std::string ExeDir();

// Turns a Windows-style path of the tool ("C:\Temp1.dat", "K:\Test\Test.txt")
// into a Linux path: drive letter X names the folder
// $VELKA_DRIVES/x (default $XDG_DATA_HOME/velka/drives/x, XDG_DATA_HOME
// defaulting to ~/.local/share); backslashes become "/". A path without a
// drive letter only has its backslashes turned.
std::string MapWindowsPath(const std::string& path);

// Last path component of `path` ("/a/b.bin" -> "b.bin").
std::string BaseName(const std::string& path);
// Everything before the last "/" ("/a/b.bin" -> "/a"); "" when there is none.
std::string DirName(const std::string& path);
// $XDG_DATA_HOME, or ~/.local/share (/tmp/.local/share without a home).
std::string DataHome();
// $XDG_STATE_HOME, or ~/.local/state (/tmp/.local/state without a home):
// where logs go.
std::string StateHome();

}  // namespace platform
