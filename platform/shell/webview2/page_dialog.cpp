/*
 * Puts a page's question to the user in a modal dialog and returns the answer. ask_page_dialog
 * picks the title and the route: a prompt gets a dialog built in memory by Template and run by
 * prompt_proc, while the other kinds get the task dialog, or a message box when that is missing or
 * fails. The prompt's request and typed text travel in a PromptState on the caller's stack,
 * reached first through a thread-local pointer and then through a window property. A dialog that
 * cannot be shown gives the same answer as a refusal.
 */
#include "shell/webview2/page_dialog.h"

#include <commctrl.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "os/wide_text_win32.h"
#include "shell/webview2/task_dialog.h"

namespace tovra::shell::webview2 {
namespace {

// Button ids of the leave-page question, kept apart from IDOK and IDCANCEL so that a standard
// result is never taken for a choice made here.
constexpr int kStay = 100;
constexpr int kLeave = 101;
constexpr WORD kEditId = 200;
constexpr WORD kTextId = 201;

// A dialog template in memory: the header, then each item on a DWORD boundary, with texts as
// the template format lays them out.
// https://learn.microsoft.com/windows/win32/api/winuser/ns-winuser-dlgtemplate
// https://learn.microsoft.com/windows/win32/api/winuser/ns-winuser-dlgitemtemplate
class Template {
 public:
  // items must equal the number of item() calls that follow, since Windows reads that many
  // entries. DS_SETFONT is what makes it expect the font size and name at the end of the header.
  Template(std::wstring_view title, short width, short height, WORD items) {
    DLGTEMPLATE head{};
    head.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    head.cdit = items;
    head.cx = width;
    head.cy = height;
    add(&head, sizeof head);
    word(0);  // no menu
    word(0);  // the standard dialog class
    text(title);
    word(9);  // the font's point size, then its name
    text(L"Segoe UI");
  }

  // cls: the predefined class's atom (0x0080 button, 0x0081 edit, 0x0082 static).
  void item(WORD cls, WORD id, DWORD style, short x, short y, short cx, short cy,
            std::wstring_view title) {
    // Pads to the next multiple of four. With the title "Hello" the header takes 18 + 4 + 12 + 2 +
    // 18 = 54 bytes, so two zero bytes go in and the first item starts at 56.
    align();
    DLGITEMTEMPLATE head{};
    head.style = style | WS_CHILD | WS_VISIBLE;
    head.x = x;
    head.y = y;
    head.cx = cx;
    head.cy = cy;
    head.id = id;
    add(&head, sizeof head);
    // Says that the next word is a class atom and not the first letter of a class name.
    word(0xFFFF);
    word(cls);
    text(title);
    word(0);  // no creation data
  }

  // Valid until the next item(), which may move the bytes.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void add(const void* data, std::size_t size) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
  }
  void word(WORD value) { add(&value, sizeof value); }
  void text(std::wstring_view value) {
    for (wchar_t c : value) word(static_cast<WORD>(c));
    word(0);
  }
  void align() {
    while (bytes_.size() % sizeof(DWORD) != 0) bytes_.push_back(0);
  }
  // The template's start must be DWORD-aligned, which the vector's allocation is.
  std::vector<std::uint8_t> bytes_;
};

// Lives on ask_prompt's stack for as long as the dialog runs, and borrows the request.
struct PromptState {
  const PageDialogRequest* request;
  std::wstring text;
};

// The prompt being made on this thread, until its dialog holds it as a window property: a
// prompt of another window may open inside this one's message loop.
thread_local PromptState* g_making = nullptr;
constexpr const wchar_t* kStateProperty = L"TovraPromptState";

INT_PTR CALLBACK prompt_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      // This message comes while the dialog is being created, before its loop runs, so the pointer
      // is still the one ask_prompt has just set.
      PromptState* state = g_making;
      if (!state) return FALSE;
      ::SetPropW(dialog, kStateProperty, state);
      ::SetDlgItemTextW(dialog, kTextId, state->request->message.c_str());
      HWND edit = ::GetDlgItem(dialog, kEditId);
      ::SetWindowTextW(edit, state->request->default_text.c_str());
      ::SendMessageW(edit, EM_SETSEL, 0, -1);
      ::SetFocus(edit);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      const WORD id = LOWORD(wparam);
      // The edit box's notifications arrive here too and are left alone. Esc and the caption's
      // close button come as IDCANCEL.
      if (id != IDOK && id != IDCANCEL) return FALSE;
      auto* state = static_cast<PromptState*>(::GetPropW(dialog, kStateProperty));
      if (id == IDOK && state) {
        HWND edit = ::GetDlgItem(dialog, kEditId);
        // One more than the length, for the terminator that GetWindowTextW writes; the count it
        // returns then trims it off. For "abc" the buffer holds 4 and the text ends with 3.
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        state->text = std::move(text);
      }
      ::RemovePropW(dialog, kStateProperty);
      ::EndDialog(dialog, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

PageDialogAnswer ask_prompt(HWND owner, const std::wstring& title,
                            const PageDialogRequest& request) {
  // The four items are the ones added below. Positions and sizes are in dialog units, which scale
  // with the font.
  Template form(title, 260, 108, 4);
  form.item(0x0082, kTextId, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 8, 8, 244, 48, L"");
  form.item(0x0081, kEditId, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 8, 62, 244, 14, L"");
  form.item(0x0080, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 148, 86, 50, 14, L"OK");
  form.item(0x0080, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 202, 86, 50, 14, L"Cancel");
  PromptState state{&request, {}};
  // The outer pointer is put back after the call, so a prompt nested in another's loop leaves no
  // pointer to its own dead state.
  PromptState* const outer = std::exchange(g_making, &state);
  const INT_PTR chosen =
      ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), form.get(), owner, &prompt_proc, 0);
  g_making = outer;
  // Covers Cancel and also the 0 or -1 returned when the dialog could not be created.
  if (chosen != IDOK) return {};
  return PageDialogAnswer{true, std::move(state.text)};
}

PageDialogAnswer ask_with_task_dialog(HWND owner, const std::wstring& title,
                                      const PageDialogRequest& request) {
  const bool leave_page = request.kind == PageDialogKind::LeavePage;
  // The config below holds bare pointers into these strings, so they must outlive the call to
  // show.
  const std::wstring headline =
      request.closing ? L"Close " + title + L"?" : std::wstring(L"Leave this page?");
  const std::wstring detail = L"Changes you made may not be saved.";
  if (TaskDialogIndirectFn show = task_dialog()) {
    const TASKDIALOG_BUTTON buttons[] = {{kStay, L"Stay"},
                                         {kLeave, request.closing ? L"Close" : L"Leave"}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    if (leave_page) {
      config.pszMainInstruction = headline.c_str();
      config.pszContent = detail.c_str();
      config.cButtons = 2;
      config.pButtons = buttons;
      // Enter keeps the page: losing work takes a deliberate choice.
      config.nDefaultButton = kStay;
    } else {
      config.pszContent = request.message.c_str();
      config.dwCommonButtons = request.kind == PageDialogKind::Alert
                                   ? TDCBF_OK_BUTTON
                                   : TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
      config.nDefaultButton = IDOK;
    }
    int chosen = 0;
    // A failure falls through to the message box, so the user is still asked.
    if (SUCCEEDED(show(&config, &chosen, nullptr, nullptr))) {
      return PageDialogAnswer{leave_page ? chosen == kLeave : chosen == IDOK, {}};
    }
  }
  if (leave_page) {
    const std::wstring text = headline + L"\n\n" + detail +
                              (request.closing ? L"\n\nChoose Yes to close, or No to stay."
                                               : L"\n\nChoose Yes to leave, or No to stay.");
    // MB_DEFBUTTON2 makes No the default, so Enter keeps the page here as well.
    return PageDialogAnswer{::MessageBoxW(owner, text.c_str(), title.c_str(),
                                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES,
                            {}};
  }
  const UINT buttons = request.kind == PageDialogKind::Alert ? MB_OK : MB_OKCANCEL;
  return PageDialogAnswer{
      ::MessageBoxW(owner, request.message.c_str(), title.c_str(), buttons) == IDOK, {}};
}

}  // namespace

// Cuts on UTF-16 units, not on visible characters. A message of exactly 2000 units is returned
// unchanged; a longer one keeps 2000, or 1999 when the unit at index 1999 opens a surrogate pair,
// and gains the ellipsis after that.
std::wstring shown_message(std::wstring message) {
  if (message.size() <= kMaxMessageChars) return message;
  std::size_t cut = kMaxMessageChars;
  // Not between the two halves of a surrogate pair.
  if (cut > 0 && message[cut - 1] >= 0xD800 && message[cut - 1] <= 0xDBFF) --cut;
  message.resize(cut);
  message += L"\u2026";
  return message;
}

// Nothing may be thrown past this noexcept function, so the catch surrounds the building of
// strings and templates as well as the dialogs.
PageDialogAnswer ask_page_dialog(HWND owner, std::string_view product,
                                 const PageDialogRequest& request) noexcept {
  try {
    auto name = os::to_wide(product);
    // A product name that is empty or does not convert still leaves the dialog with a title.
    const std::wstring title = name && !name->empty() ? *name : std::wstring(L"Message");
    if (request.kind == PageDialogKind::Prompt) return ask_prompt(owner, title, request);
    return ask_with_task_dialog(owner, title, request);
  } catch (...) {
    // Out of memory: the page hears "cancel", which grants nothing.
    return {};
  }
}

}  // namespace tovra::shell::webview2
