#pragma once

// What the shell lets a download do: only pages of the web app's own origin may start one,
// and the user picks where it goes, starting from a safe form of the name the server
// suggested.

#include <string>
#include <string_view>

namespace tovra::shell {

// The name offered in the save dialog for a download the server calls suggested: its last
// path component (after any "/" or "\"), without control characters or the characters file
// systems refuse (replaced by "_"), without leading dots or spaces (no hidden files, no
// "." or "..") and trailing dots or spaces, at most 200 bytes of whole UTF-8 sequences
// (room for the engine's own suffixes); "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// Whether the page at page_url may start a download: it must be of the same origin as
// pages_location (scheme, host and port). No page, or one that does not parse, may not.
bool may_start_download(std::string_view page_url, std::string_view pages_location);

// A download as the engine reports it.
struct DownloadStart {
  std::string_view shown_page;  // the address of the window's top page
  std::string_view url;         // what is downloaded
  // The address of the document (top page or frame) that started it, where the engine tells:
  // WebKitGTK's request carries it as its Referer, WebView2 names the frame. Empty when
  // unknown.
  std::string_view initiator;
};

// Whether a download may start: the top page must be the web app's (may_start_download), and
// so must the document in it that started the download, wherever it sits. That document is
// known by initiator when given; a blob: address names the origin that made it; else only a
// file of the web app's own origin passes (a frame of another origin that hides its address
// could otherwise start any download, a data: one among them).
bool may_start_download(const DownloadStart& start, std::string_view pages_location);

}  // namespace tovra::shell
