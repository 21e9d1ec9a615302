// The program's front door on Linux: starts the program proper, which lives beside its page
// module in lib/tovra-desktop/, with GLib's slice allocator set to use malloc.
//
// The toolkit makes every widget through that allocator, which keeps the memory of freed
// widgets in slabs of its own for good: after a page's menu bar of thousands of items has
// gone, the window would stay that much larger. GLib reads the setting once, in its own
// initialiser, before any code of a program linked with it runs (and before the C library has
// its environment, so no earlier hook in the same program can set it): hence this small
// program, which links nothing but the C library and hands over with exec (same process, same
// arguments, no second start-up of the toolkit).
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef TOVRA_PROGRAM_FILE
#error "TOVRA_PROGRAM_FILE names the program proper"
#endif

namespace {

constexpr int kLaunchFailed = 101;  // what the program proper exits with when it cannot run

// Where the program proper is, from this program's folder: a build tree, then an install
// (bin/ beside lib/).
constexpr std::array<const char*, 2> kPlaces = {"lib/tovra-desktop/", "../lib/tovra-desktop/"};

}  // namespace

int main(int /*argc*/, char** argv) {
  std::array<char, PATH_MAX> self{};
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) {
    std::fprintf(stderr, "running the application failed: cannot find the program's own file: %s\n",
                 std::strerror(errno));  // NOLINT(concurrency-mt-unsafe): one thread
    return kLaunchFailed;
  }
  self[static_cast<std::size_t>(length)] = '\0';
  char* slash = std::strrchr(self.data(), '/');
  if (slash != nullptr) slash[1] = '\0';

  // A setting of the user's own stays as it is.
  setenv("G_SLICE", "always-malloc", 0);  // NOLINT(concurrency-mt-unsafe): one thread
  std::array<char, PATH_MAX> program{};
  for (const char* place : kPlaces) {
    const int written = std::snprintf(program.data(), program.size(), "%s%s%s", self.data(), place,
                                      TOVRA_PROGRAM_FILE);
    if (written <= 0 || static_cast<std::size_t>(written) >= program.size()) continue;
    execv(program.data(), argv);  // returns only when it could not start it
  }
  std::fprintf(stderr, "running the application failed: the program file %s is missing under %s\n",
               TOVRA_PROGRAM_FILE, self.data());
  return kLaunchFailed;
}
