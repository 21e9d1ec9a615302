// The name a download's save dialog offers, and which pages may start a download.

#include "shell/navigation/download_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::shell {
namespace {

TEST(DownloadFileName, KeepsTheNameInsideTheChosenFolder) {
  struct Case {
    std::string suggested;
    std::string offered;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Résumé 2026.pdf", "Résumé 2026.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"dir/", "download"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"  . name . ", "name"},
      {"a\nb\tc\x7f"
       "d",
       "a_b_c_d"},
      {"what?<>:\"|*.txt", "what_______.txt"},
      {std::string(300, 'a') + ".txt", std::string(200, 'a')},
      // Cut on a UTF-8 sequence boundary: 199 bytes of "a", then the two bytes of "é".
      {std::string(199, 'a') + "é", std::string(199, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_file_name(c.suggested), c.offered) << c.suggested;
  }
}

TEST(MayStartDownload, OnlyThePagesOfTheWebAppsOrigin) {
  const char* base = "https://tovra.ai/app/";
  EXPECT_TRUE(may_start_download("https://tovra.ai/app/", base));
  EXPECT_TRUE(may_start_download("https://tovra.ai/elsewhere?x#y", base));
  EXPECT_TRUE(may_start_download("https://tovra.ai:443/app/", base));
  EXPECT_FALSE(may_start_download("https://tovra.ai:8443/app/", base));
  EXPECT_FALSE(may_start_download("http://tovra.ai/app/", base));
  EXPECT_FALSE(may_start_download("https://evil.tovra.ai/app/", base));
  EXPECT_FALSE(may_start_download("https://example.com/", base));
  EXPECT_FALSE(may_start_download("about:blank", base));
  EXPECT_FALSE(may_start_download("data:text/html,x", base));
  EXPECT_FALSE(may_start_download("", base));
  EXPECT_FALSE(may_start_download("https://tovra.ai/app/", "not a url"));
}

// The document that started a download counts, not only the top page: a frame of another
// origin inside the web app's page is refused.
TEST(MayStartDownload, TheDocumentThatStartedItMustBeTheWebAppsToo) {
  const char* base = "https://tovra.ai/app/";
  const char* app = "https://tovra.ai/app/";
  const char* file = "https://tovra.ai/app/download?name=a.txt";
  const struct {
    DownloadStart start;
    bool allowed;
  } cases[] = {
      {{app, file, app}, true},
      {{app, "https://cdn.example/a.zip", "https://tovra.ai/app/#x"}, true},
      {{app, "data:text/plain,x", app}, true},
      {{app, "blob:https://tovra.ai/6f1c", ""}, true},
      {{app, file, ""}, true},
      // A frame of another origin, by the address the engine tells or by its blob's origin.
      {{app, file, "https://127.0.0.2/app/downloads.html"}, false},
      {{app, "https://127.0.0.2/a.zip", "https://127.0.0.2/"}, false},
      {{app, "blob:https://127.0.0.2/6f1c", ""}, false},
      {{app, "blob:https://127.0.0.2/6f1c", "https://127.0.0.2/frame.html"}, false},
      // A document that hides its address may fetch only the web app's own files.
      {{app, "data:text/plain,x", ""}, false},
      {{app, "https://cdn.example/a.zip", ""}, false},
      {{app, "about:blank", ""}, false},
      // The top page decides first.
      {{"https://127.0.0.2/", file, app}, false},
      {{"", file, app}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_start_download(c.start, base), c.allowed)
        << c.start.shown_page << " " << c.start.url << " " << c.start.initiator;
  }
}

}  // namespace
}  // namespace tovra::shell
