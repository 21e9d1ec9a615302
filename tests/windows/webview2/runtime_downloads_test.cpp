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
#include "shell/webview2/window_messages.h"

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

// The user hears how a saved download ended, under the name chosen, from the window's loop; an
// end the user made himself says nothing.
TEST_F(WebView2Downloads, TheUserHearsWhenADownloadFinishesOrFails) {
  save_answers_ = {std::wstring(L"D:\\chosen\\report (2).zip")};
  DownloadArgs& download =
      download_from(L"https://tovra.ai/app/", L"https://tovra.ai/files/report.zip");
  pump();
  ASSERT_TRUE(download.outcome);
  struct Case {
    COREWEBVIEW2_DOWNLOAD_STATE state;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
    const wchar_t* words;
  };
  const Case cases[] = {
      {COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE,
       L"report (2).zip downloaded"},
      {COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE,
       L"report (2).zip could not be downloaded: there is not enough room on the disk"},
      {COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED,
       L"report (2).zip could not be downloaded: the network connection was lost"},
      {COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED, nullptr},
  };
  for (const Case& c : cases) {
    notices_.clear();
    download.operation->end(c.state, c.reason);
    EXPECT_TRUE(notices_.empty()) << "told inside the engine's event";
    pump();
    if (!c.words) {
      EXPECT_TRUE(notices_.empty());
      continue;
    }
    ASSERT_EQ(notices_.size(), 1U);
    EXPECT_EQ(notices_[0].words, c.words);
    EXPECT_EQ(notices_[0].title, L"Tovra AI");
    EXPECT_EQ(notices_[0].owner, window());
  }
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

// A download the page starts without a navigation (a download link, a blob) leaves nothing
// behind: the next load that fails still gets the failure screen.
TEST_F(WebView2Downloads, ADownloadWithoutANavigationLeavesTheNextFailureItsScreen) {
  network_ = [](const std::wstring& url) {
    return url.ends_with(L"/down") ? Answer::failure(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)
                                   : Answer{};
  };
  start();
  view().page_navigates(L"https://tovra.ai/app/");
  pump();
  view().page_downloads(L"blob:https://tovra.ai/5e0c");
  pump();
  ASSERT_EQ(save_dialogs_.size(), 1U);
  view().page_navigates(L"https://tovra.ai/app/down");
  pump();
  EXPECT_EQ(view().strings.size(), 1U) << "the engine's error page stays";
}

// The runtime may report a download's navigation as failed before it announces the download:
// the page stays, and nothing retries the download's address.
TEST_F(WebView2Downloads, ADownloadReportedAsFailedBeforeItStartsShowsNoScreen) {
  save_answers_ = {std::wstring(L"D:\\chosen\\report.zip")};
  start();
  view().download_completes_first = true;
  view().page_navigates(L"https://tovra.ai/app/");
  pump();
  const std::size_t navigations = view().navigations.size();
  view().page_navigates(L"https://tovra.ai/files/report.zip");
  pump();
  EXPECT_TRUE(view().strings.empty());
  EXPECT_EQ(view().source, L"https://tovra.ai/app/");
  ASSERT_EQ(view().downloads.size(), 1U);
  EXPECT_EQ(view().downloads[0]->outcome,
            std::make_pair(BOOL{FALSE}, std::wstring(L"D:\\chosen\\report.zip")));
  EXPECT_FALSE(::KillTimer(window(), kRetryTimerId));
  EXPECT_EQ(view().navigations.size(), navigations);
}

// A download that starts while a save dialog is open asks after it, never a dialog over a
// dialog.
TEST_F(WebView2Downloads, OneSaveDialogAtATime) {
  save_answers_ = {std::wstring(L"D:\\a.zip"), std::wstring(L"D:\\b.zip")};
  start();
  view().page_navigates(L"https://tovra.ai/app/");
  pump();
  while_saving_ = [this] {
    if (save_dialogs_.size() == 1) view().page_downloads(L"https://tovra.ai/files/b.zip");
  };
  view().page_downloads(L"https://tovra.ai/files/a.zip");
  pump();
  ASSERT_EQ(save_dialogs_.size(), 2U);
  EXPECT_EQ(deepest_save_, 1);
  EXPECT_EQ(save_dialogs_[0].name, L"a.zip");
  EXPECT_EQ(save_dialogs_[1].name, L"b.zip");
  ASSERT_EQ(view().downloads.size(), 2U);
  EXPECT_EQ(view().downloads[1]->outcome, std::make_pair(BOOL{FALSE}, std::wstring(L"D:\\b.zip")));
}

// A window that closes before its dialog would open asks nothing; its download is cancelled.
TEST_F(WebView2Downloads, AClosedWindowAsksNothing) {
  DownloadArgs& download =
      download_from(L"https://tovra.ai/app/", L"https://tovra.ai/files/report.zip");
  runtime_->close_window("main");
  pump();
  EXPECT_TRUE(save_dialogs_.empty());
  ASSERT_TRUE(download.outcome);
  EXPECT_TRUE(download.outcome->first);
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
