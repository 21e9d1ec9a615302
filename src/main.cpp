#include <string_view>

#include "lib.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--reset-permissions") {
    return tovra::reset_permissions();
  }
  tovra::run();
}
