#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lib.h"

int main(int argc, char** argv) {
  // The launcher's allocator setting has been read by now (in GLib's initialiser): the page
  // processes and the programs this one starts keep GLib's default.
  if (const char* slices = std::getenv("G_SLICE");  // NOLINT(concurrency-mt-unsafe)
      slices != nullptr && std::strcmp(slices, "always-malloc") == 0) {
    unsetenv("G_SLICE");  // NOLINT(concurrency-mt-unsafe): no thread yet
  }
  if (argc == 2 && std::string_view(argv[1]) == "--reset-permissions") {
    return tovra::reset_permissions();
  }
  tovra::run();
}
