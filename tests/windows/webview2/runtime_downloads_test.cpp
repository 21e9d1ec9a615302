// Downloads on the WebView2 backend follow the shared policy: only the web app's own pages
// start one, the engine's download panel never shows, and the system's save dialog, asked from
// the window's loop while the engine holds the download, decides where it goes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_double.h"
#include "runtime_fixture.h"

namespace tovra::shell::webview2::testing {
namespace {

class WebView2Downloads : public WebView2Runtime {
 protected:
  void SetUp() override {
    network_ = [](const std::wstring& url) {
      return url.find(L"/files/") != std::wstring::npos ? Answer::of(Answer::Download) : Answer{};
    };
  }

  // Shows page, then follows a link to url there; the download the engine announced.
  DownloadArgs& download_from(const std::wstring& page, const std::wstring& url) {
    start();
    view().page_navigates(page);
    pump();
    pump();
    view().page_navigates(url);
    // Up to the engine's DownloadStarting, and not a step further.
    while (view().downloads.empty() && pump_one()) {
    }
    return *view().downloads.at(0).get();
  }
};

TEST_F(WebView2Downloads, TheUserPicksWhereAFileOfTheWebAppGoes) {
  save_answers_ = {std::wstring(L"D:\\chosen\\report.zip")};
  DownloadArgs& download =
      download_from(L"https://tovra.ai/app/", L"https://tovra.ai/files/report.zip?v=2");
  EXPECT_TRUE(download.handled) << "the engine's download panel shows";
  EXPECT_EQ(download.deferrals, 1);
  EXPECT_FALSE(download.outcome) << "the engine went on before the dialog answered";
  EXPECT_TRUE(save_dialogs_.empty()) << "the dialog opened inside the engine's event";
  pump();
  ASSERT_EQ(save_dialogs_.size(), 1U);
  EXPECT_EQ(save_dialogs_[0].name, L"report.zip");
  EXPECT_EQ(save_dialogs_[0].owner, window());
  EXPECT_EQ(save_dialogs_[0].raising, 0);
  ASSERT_TRUE(download.outcome);
  EXPECT_EQ(*download.outcome,
            std::make_pair(BOOL{FALSE}, std::wstring(L"D:\\chosen\\report.zip")));
  EXPECT_EQ(view().source, L"https://tovra.ai/app/");
}

TEST_F(WebView2Downloads, ADismissedDialogCancelsTheDownload) {
  DownloadArgs& download =
      download_from(L"https://tovra.ai/app/", L"https://tovra.ai/files/report.zip");
  pump();
  ASSERT_EQ(save_dialogs_.size(), 1U);
  ASSERT_TRUE(download.outcome);
  EXPECT_TRUE(download.outcome->first);
}

TEST_F(WebView2Downloads, TheSuggestedNameIsMadeSafe) {
  DownloadArgs& download =
      download_from(L"https://tovra.ai/app/", L"https://tovra.ai/files/.bashrc");
  pump();
  ASSERT_EQ(save_dialogs_.size(), 1U);
  EXPECT_EQ(save_dialogs_[0].name, L"bashrc");
  EXPECT_TRUE(download.outcome->first);
}

TEST_F(WebView2Downloads, OtherOriginsStartNoDownloadAndAskNothing) {
  start();
  struct Case {
    const wchar_t* page;
    const wchar_t* url;
  };
  const Case cases[] = {{L"https://evil.example/", L"https://evil.example/files/x.exe"},
                        {L"https://evil.example/", L"https://tovra.ai/files/x.zip"},
                        {L"https://tovra.ai/app/", L"https://evil.example/files/x.exe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(wide_to_utf8(std::wstring(c.page) + L" -> " + c.url));
    if (view().source != c.page) {
      view().page_navigates(c.page);
      pump();
      pump();
    }
    const std::size_t before = view().downloads.size();
    view().page_navigates(c.url);
    pump();
    ASSERT_EQ(view().downloads.size(), before + 1);
    DownloadArgs& download = *view().downloads.back().get();
    EXPECT_TRUE(download.handled);
    EXPECT_EQ(download.deferrals, 0);
    ASSERT_TRUE(download.outcome);
    EXPECT_TRUE(download.outcome->first);
  }
  EXPECT_TRUE(save_dialogs_.empty());
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
