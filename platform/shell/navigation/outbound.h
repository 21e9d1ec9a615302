#pragma once

// Navigations that must not happen in the window. Both engines ask here before the page
// lifecycle sees a navigation:
// - a file: address at the top never loads: it is what the engine makes of a file dropped
//   where the page takes none, and it would replace the web app with the file;
// - a mail or telephone address at the top (a plain mailto: link, location.href = "tel:…")
//   is the system's handler's, not the engine's, which can show nothing for it;
// - a request for a new window never opens a second view: a window.open of the web app's own
//   pages with a web (or mail, telephone) address goes to the system browser instead; a
//   link or form with a target that the link-click script left alone (Alt, the middle
//   button, a stopped click, another scheme) opens nothing, as the link rules have it.
// Only the web app's own pages hand anything to the system, and only for a person's action
// (a click, a key): a script on its own, or in a loop, starts nothing outside the program.
// The rest are refused quietly.

#include <string_view>

namespace tovra::shell {

enum class Outbound {
  // The window's own business: the page lifecycle decides.
  Window,
  // Refused in the window and opened with the system's handler (within the opener's scope);
  // the page stays.
  System,
  // Refused; nothing opens anywhere.
  Refuse,
};

enum class Opening {
  SameWindow,
  // A link or a form with a target.
  NewWindowFromLink,
  // A page's script: window.open.
  NewWindowFromScript,
};

// Whether a person's action started a request, as the engine reports it.
enum class Activation {
  ByPerson,
  ByScript,
};

struct OutboundRequest {
  std::string_view url;
  // The address of the window's top page, which asks for it; empty when none shows.
  std::string_view page_url;
  Opening opening = Opening::SameWindow;
  Activation activation = Activation::ByScript;
};

// Where a navigation of the window's top document, or a request for a new window, goes.
// pages_location: the web app's base address, whose origin is the web app's.
Outbound route_outbound(const OutboundRequest& request, std::string_view pages_location);

// A window a page opens blank (window.open() with no address, or about:blank) and then points
// somewhere by setting its location, as web apps make "new document" and "download as". The
// window never shows: its first real navigation is routed instead.
enum class BlankWindow {
  // Nothing happens anywhere.
  Refuse,
  // The system's handler opens the address (within the opener's scope).
  System,
  // The web app's own address, asked for with the web app's session: what the server sends
  // as a download goes to the save dialog, a page to the system's handler.
  Fetch,
};

// Whether an address is the blank document a new window starts with.
bool is_blank_address(std::string_view url) noexcept;

// Whether a request for a new window (request.url blank) is one to keep, hidden, until it
// navigates: only the web app's own page may ask, and only for a person's action.
bool keeps_blank_window(const OutboundRequest& request, std::string_view pages_location);

// Where a kept blank window's first real navigation goes. request.page_url and
// request.activation are the opener's as the window was asked for; a script that sets the
// location later (after a round trip to its server) acts for that person's action.
BlankWindow route_blank_window(const OutboundRequest& request, std::string_view pages_location);

}  // namespace tovra::shell
