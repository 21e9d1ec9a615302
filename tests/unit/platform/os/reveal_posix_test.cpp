// Showing files when no file manager answers on the session bus: the real GIO launch path,
// with recording applications in place of the desktop's own. Each application appends its
// name and the address it was given to a log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/reveal.h"

namespace tovra::os {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class RevealFallback : public ::testing::Test {
 protected:
  // GLib reads these once, at its first use in the process, which is in these tests.
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("tovra-reveal-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    const fs::path data = root_ / "data";
    for (const char* app : {"folders", "pages"}) {
      const fs::path script = root_ / (std::string(app) + ".sh");
      write_file(script, "#!/bin/sh\necho \"" + std::string(app) + " $1\" >> '" +
                             (root_ / "log").string() + "'\n");
      fs::permissions(script, fs::perms::owner_all);
      write_file(
          data / "applications" / ("tovra-test-" + std::string(app) + ".desktop"),
          "[Desktop Entry]\nType=Application\nName=" + std::string(app) +
              "\nExec=" + script.string() + " %u\nMimeType=" +
              (std::string(app) == "folders" ? "inode/directory;"
                                             : "text/html;text/plain;application/octet-stream;") +
              "\n");
    }
    write_file(root_ / "config" / "mimeapps.list",
               "[Default Applications]\ninode/directory=tovra-test-folders.desktop\n"
               "text/html=tovra-test-pages.desktop\ntext/plain=tovra-test-pages.desktop\n"
               "application/octet-stream=tovra-test-pages.desktop\n");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // No file manager on the bus: there is no bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // The log once it holds a line, or empty after a generous wait.
  static std::string log_when_written() {
    for (int i = 0; i < 200; ++i) {
      const std::string text = read_file(root_ / "log");
      if (text.find('\n') != std::string::npos) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  static inline fs::path root_;
};

TEST_F(RevealFallback, OpensOnlyAnExistingDirectoryWithTheFolderApplication) {
  const fs::path downloads = root_ / "Downloads";
  write_file(downloads / "page.html", "<script>alert(1)</script>");
  fs::create_symlink(downloads / "page.html", downloads / "link.html");

  // Items whose "folder" is no directory: refused, and nothing is launched.
  struct Case {
    const char* name;
    fs::path folder;
  };
  const Case refused[] = {
      {"a file", downloads / "page.html"},
      {"a link to a file", downloads / "link.html"},
      {"missing", downloads / "gone"},
  };
  for (const Case& c : refused) {
    const Status shown = show_items_in_folder(c.folder, {(c.folder / "x").string()});
    ASSERT_FALSE(shown.ok()) << c.name;
    EXPECT_EQ(shown.error().message, "No file manager could show the items, and '" +
                                         c.folder.string() + "' is not a folder to open instead")
        << c.name;
  }

  // A real folder is opened with the folder application. Launches are asynchronous, so the
  // refused cases, had they launched anything, would have logged by the time this has.
  const Status shown = show_items_in_folder(downloads, {(downloads / "page.html").string()});
  ASSERT_TRUE(shown.ok()) << shown.error().message;
  EXPECT_EQ(log_when_written(), "folders " + downloads.string() + "\n");
}

}  // namespace
}  // namespace tovra::os
