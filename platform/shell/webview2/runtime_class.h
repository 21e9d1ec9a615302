#pragma once

// The WebView2 runtime's class and its windows' state. Its members are defined by concern:
// runtime_webview2.cpp (the engine, the views and the page API), window_win32.cpp (the
// windows and their messages), page_driver.cpp (each window's page, reported to the shared
// page lifecycle) and process_faults.cpp (process faults and recovery).

#include "shell/webview2/runtime_webview2.h"
// The shell API headers need <windows.h> first, which the runtime's header brings.
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "os/wide_text_win32.h"
#include "shell/groups/window_events.h"
#include "shell/navigation/asset_origin.h"
#include "shell/navigation/failure_page.h"
#include "shell/navigation/outbound.h"
#include "shell/navigation/page_lifecycle.h"
#include "shell/webview2/bridge_transport_script.h"
#include "shell/webview2/com.h"
#include "shell/webview2/commit_timer.h"
#include "shell/webview2/drop_script.h"
#include "shell/webview2/dropped_files.h"
#include "shell/webview2/edit_commands.h"
#include "shell/webview2/fragment_guard_script.h"
#include "shell/webview2/menus_win32.h"
#include "shell/webview2/navigation_reports.h"
#include "shell/webview2/network_watch_win32.h"
#include "shell/webview2/page_dialog.h"
#include "shell/webview2/permission_requests.h"
#include "shell/webview2/process_setup.h"
#include "shell/webview2/theme_background.h"
#include "shell/webview2/unserved_requests.h"
#include "shell/webview2/view_settings.h"
#include "shell/webview2/window_class.h"
#include "shell/webview2/window_icon.h"
#include "shell/webview2/window_messages.h"
#include "shell/webview2/window_natives_win32.h"
#include "shell/window_fit.h"
#include "url/url.h"

namespace tovra::shell::webview2 {

inline constexpr UINT kRunPosted = WM_APP + 1;

inline std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Our own texts and the engine's are well-formed UTF-8; anything else becomes empty.
inline std::wstring wide(std::string_view text) {
  auto converted = os::to_wide(text);
  return converted ? std::move(*converted) : std::wstring();
}

class WebView2Runtime;

struct Window {
  Window(const std::vector<std::string>& reserved_fragment_keys, std::string app_origin)
      : life(reserved_fragment_keys, std::move(app_origin)),
        fragment_guard(reserved_fragment_keys) {}

  WebView2Runtime* runtime = nullptr;
  const WindowConfig* config = nullptr;
  std::string label;
  HWND hwnd = nullptr;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  // The environment the view came from (WebView2Runtime::environments_).
  std::uint64_t environment = 0;
  // The page scripts, for a view made anew.
  std::vector<std::string> scripts;
  PageLifecycle life;
  FragmentGuardScript fragment_guard;
  CommitTimer commit_timer;
  // The address the view shows, as its SourceChanged last reported and the shell accepted.
  std::string source;
  // The top-level navigation under way, from its NavigationStarting on: each one starts afresh
  // (NavigationCompleted names none).
  struct Navigation {
    std::string url;
    NavigationKind kind = NavigationKind::NewDocument;
    // The failure screen's own: the program's document, never a page.
    bool screen = false;
    // The engine's error page committed for it: the load failed.
    bool error_page = false;
    // It became a download.
    bool download = false;
    // The page's process ended: what commits now is the engine's own error page, no load of the
    // shell's (it goes when the page is reloaded).
    bool crashed = false;
    // The close check's (page_dialogs.cpp), cancelled at its start.
    bool close_check = false;
  };
  Navigation navigation;
  // The failure screen was asked for and its navigation has not started yet.
  bool screen_asked = false;
  // The addresses the engine gave the failure screens shown: their history entries are no page, and
  // Back or Forward never goes to them.
  std::vector<std::string> screen_addresses;
  // The view shows a document whose going the shell has not heard of yet.
  bool live_document = false;
  // The view went with the browser process; the window shows words of its own until a new one is
  // there.
  bool lost_view = false;
  // A new view has been asked for and has not come yet.
  bool view_coming = false;
  // The "not responding" question is posted or showing: the engine repeats its report.
  bool asking = false;
  // The question on screen, which the program takes back once the engine has stopped repeating
  // its report; whether a report came since the last look, and the looks since the last one.
  std::shared_ptr<OpenPrompt> open_prompt;
  bool hang_reported = false;
  int silent_ticks = 0;
  // Counts the view's documents: a reply made for one document is never handed to a later
  // one.
  std::uint64_t document = 0;
  const Image* icon = nullptr;
  OwnedIcon big_icon;
  OwnedIcon small_icon;
  bool presented = false;
  // The view could not take the window's focus (minimised or disabled): it does once it can.
  bool focus_owed = false;
  // Alt is down and no other key has come since: its release opens the menu bar.
  bool alt_alone = false;
  MenuWindow menu_parts;  // what menus use
  bool fullscreen = false;
  // The smallest size in logical pixels that the monitor it opened on could hold.
  int min_width = std::numeric_limits<int>::max();
  int min_height = std::numeric_limits<int>::max();
  // The style outside fullscreen, which takes the frame away.
  DWORD windowed_style = 0;
  // What the pages last heard, so that a message that changes nothing says nothing.
  PhysicalSize reported_size;
  PhysicalPosition reported_position;
  bool reported_active = false;
  // Page scripts the engine has not confirmed yet: a document started before then may run
  // without them, so the program's load waits for them.
  int scripts_pending = 0;
  std::optional<std::string> held_load;
  // The page's dialog waiting for the user, one at a time: the engine's event, held by its
  // deferral, and what it asks. Numbered, so that an answer goes to the dialog it was for.
  struct OpenDialog {
    Com<ICoreWebView2ScriptDialogOpeningEventArgs> args;
    Com<ICoreWebView2Deferral> deferral;
    PageDialogRequest request;
    std::uint64_t number = 0;
    bool shown = false;
  };
  std::optional<OpenDialog> page_dialog;
  std::uint64_t dialogs_asked = 0;
  // The user asked to close the window and the page has not agreed yet.
  bool closing = false;
};

class WebView2Runtime final : public Runtime, public WindowNatives {
 public:
  WebView2Runtime(const AppContext& context, RuntimeEvents events, Engine engine,
                  UnresponsivePrompt prompt, SaveDialog save_dialog, DownloadNotice notice,
                  PageDialogPrompt page_dialog)
      : context_(context),
        events_(std::move(events)),
        engine_(std::move(engine)),
        prompt_(std::move(prompt)),
        save_dialog_(std::move(save_dialog)),
        notice_(std::move(notice)),
        page_dialog_(std::move(page_dialog)) {}
  ~WebView2Runtime() override;

  Status start();
  Status make_environment();
  Status create_window(const WindowPlan& plan) override;
  void post(std::function<void()> task) override;
  bool on_ui_thread() const noexcept override { return ::GetCurrentThreadId() == ui_thread_; }
  bool load_url(std::string_view label, const std::string& url) override;
  std::optional<std::string> window_title(std::string_view label) const override;
  menu::MenuNatives* menu_natives() const override { return menus_.get(); }
  WindowNatives& natives() override { return *this; }
  void deliver_event(std::string_view label, const std::string& text) override;
  void close_window(std::string_view label) override;

  // --- WindowNatives ---

  std::vector<std::string> window_labels() const override;
  std::optional<WindowSnapshot> window_snapshot(std::string_view label) const override;
  std::optional<WindowValue> window_field(std::string_view label, WindowField field) const override;
  std::vector<Monitor> monitors() const override { return read_monitors(); }

  std::optional<PhysicalPosition> cursor_position() const override { return read_cursor(); }
  bool toggle_maximize(std::string_view label) override;
  bool toggle_devtools(std::string_view label) override;
  void run_loop() override;

 private:
  static constexpr const wchar_t* kMessageClass = L"TovraDesktopMessages";

  static std::string runtime_failed_text(HRESULT hr) {
    return "the Microsoft Edge WebView2 Runtime failed to start (" + hresult_text(hr) + ")";
  }

  // runtime_webview2.cpp
  static Status register_classes();
  Status attach_view(Window& window);
  Status set_up_view(Window& window);
  void add_script(Window& window, std::string_view script);
  void on_web_message(Window& window, ICoreWebView2WebMessageReceivedEventArgs* args);
  void emit(const Window& window, std::string_view event, Json payload) const noexcept;
  void run_posted();

  // window_win32.cpp
  static void present(Window& window);
  static void set_icons(Window& window, const Image& image);
  static void place(Window& window);
  static void run_editing_command(Window& window, std::string_view command);
  static void enter_fullscreen(Window& window);
  static void show_view(Window& window, bool visible);
  static void resize_view(Window& window);
  void paint_recovering(Window& window);
  void on_accelerator_key(Window& window, ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  static void focus_view(Window& window);
  static void on_move_focus_requested(Window& window,
                                      ICoreWebView2MoveFocusRequestedEventArgs* args);
  void report_geometry(Window& window);
  void theme_maybe_changed();
  bool close_requested(Window& window);
  void files_dropped(Window& window, HDROP drop);
  void window_closed(Window& window);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  // page_driver.cpp
  static bool load(Window& window, const std::string& url, std::string_view shown);
  void on_navigation_starting(Window& window, ICoreWebView2NavigationStartingEventArgs* args);
  void on_new_window(Window& window, ICoreWebView2NewWindowRequestedEventArgs& args) noexcept;
  bool leaves_window(Window& window, const std::string& url, Opening opening,
                     Activation activation);
  static void on_source_changed(Window& window, ICoreWebView2SourceChangedEventArgs* args);
  void on_content_loading(Window& window, ICoreWebView2ContentLoadingEventArgs* args);
  void document_replaced(Window& window) noexcept;
  void decide_download(Window& window, ICoreWebView2DownloadStartingEventArgs& args) noexcept;
  static void on_download_starting(Window& window,
                                   ICoreWebView2DownloadStartingEventArgs& args) noexcept;
  void queue_save_question(const std::string& label, std::wstring name,
                           std::function<void(std::optional<std::wstring>)> answer);
  void next_save_question();
  void download_ended(const std::string& label, std::wstring words);
  void on_navigation_completed(Window& window, ICoreWebView2NavigationCompletedEventArgs* args);
  void show_failure(Window& window, const PageLifecycle::FailureScreen& screen);
  // by_user: the screen's Retry or a reload key, which a page dialog does not hold back.
  static void retry_now(Window& window, bool by_user);
  void network_back();
  static void commit_overdue(Window& window);

  // page_dialogs.cpp
  static void watch_page_dialogs(Window& window, ICoreWebView2Settings& settings);
  static void on_script_dialog(Window& window,
                               ICoreWebView2ScriptDialogOpeningEventArgs& args) noexcept;
  void show_page_dialog(Window& window);
  static void end_page_dialog(Window& window, const PageDialogAnswer& answer) noexcept;
  void ask_to_close(Window& window);
  static bool close_check_started(Window& window, std::string_view url);
  void close_agreed(Window& window);
  static void page_dialog_gone(Window& window) noexcept;

  // process_faults.cpp
  void on_process_failed(Window& window, ICoreWebView2ProcessFailedEventArgs* args);
  static void reload_after_crash(Window& window);
  void ask_about_unresponsive(Window& window);
  static void hang_tick(Window& window);
  void recreate_engine(Window& window);
  void recreate_view(const std::string& label);
  void recover();
  void make_environment_again();
  void retry_recovery_later();
  void watch_browser_exit();
  void page_gone(const Window& window) const noexcept;

  const AppContext& context_;
  RuntimeEvents events_;
  Engine engine_;
  UnresponsivePrompt prompt_;
  SaveDialog save_dialog_;
  DownloadNotice notice_;
  PageDialogPrompt page_dialog_;
  os::ComApartment apartment_;
  DWORD ui_thread_ = ::GetCurrentThreadId();
  std::wstring profile_;
  std::unique_ptr<PermissionRequests> permissions_;
  Com<ICoreWebView2Environment> environment_;
  // Counts the environments made: a view from an older one lost its browser process.
  std::uint64_t environments_ = 0;
  std::optional<NetworkWatch> network_;
  // Making the engine anew after its browser process went: the waits between tries double.
  static constexpr std::chrono::milliseconds kFirstRecoveryDelay{1000};
  static constexpr std::chrono::milliseconds kLongestRecoveryDelay{60000};
  std::chrono::milliseconds recovery_delay_{kFirstRecoveryDelay};
  bool environment_coming_ = false;
  // The environment reports its browser process's exit (ICoreWebView2Environment5), and the number
  // of the last environment whose browser process has exited.
  bool watches_exit_ = false;
  std::uint64_t exited_environment_ = 0;
  bool waited_for_exit_ = false;
  // Completions that outlive the runtime find it gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  HWND messages_ = nullptr;
  std::unique_ptr<Win32Menus> menus_;
  bool running_ = false;
  Theme theme_ = desktop_theme();
  const std::vector<std::string> unserved_ = unserved_hosts(context_);
  const std::wstring browser_arguments_ = unserved_host_rules(unserved_);
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  // Where downloads go, asked one at a time, in order.
  struct SaveQuestion {
    std::string label;
    std::wstring name;
    std::function<void(std::optional<std::wstring>)> answer;
  };
  std::deque<SaveQuestion> save_questions_;
  bool saving_ = false;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace tovra::shell::webview2
