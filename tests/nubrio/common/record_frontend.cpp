// A stand-in for pgnuplot in tests: copies everything it reads on standard
// input to "received.txt" in its own folder, then ends.
#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  std::string dir(exe, static_cast<size_t>(n));
  dir.resize(dir.find_last_of('/'));
  FILE* out = std::fopen((dir + "/received.txt").c_str(), "wb");
  if (!out) return 1;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, got, out);
  std::fclose(out);
  return 0;
}
