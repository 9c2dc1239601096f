// A stand-in for data/app.so in the host's tests: prints the arguments it receives, one per line,
// and the folder mark it was built with, so a test sees which file the host loaded.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int vellumar_entry(int argc, char** argv) {
  const char* mark = std::getenv("FAKE_APP_MARK");
  std::printf("argc=%d\n", argc);
  for (int i = 0; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
  std::printf("mark=%s\n", mark ? mark : "");
  return 7;
}
