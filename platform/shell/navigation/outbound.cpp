#include "shell/navigation/outbound.h"

#include <string>

#include "url/url.h"

namespace tovra::shell {
namespace {

bool same_origin(std::string_view page_url, std::string_view pages_location) {
  auto page = url::Url::parse(page_url);
  auto web_app = url::Url::parse(pages_location);
  if (!page || !web_app) return false;
  const std::string origin = page->origin();
  return origin != "null" && origin == web_app->origin();
}

}  // namespace

Outbound route_outbound(const OutboundRequest& request, std::string_view pages_location) {
  auto target = url::Url::parse(request.url);
  // An address the engine could not load either; a new window never opens.
  if (!target) return request.opening == Opening::SameWindow ? Outbound::Window : Outbound::Refuse;
  const std::string_view scheme = target->scheme();
  const bool web = scheme == "http" || scheme == "https";
  const bool handler = scheme == "mailto" || scheme == "tel";
  const bool own_page =
      same_origin(request.page_url, pages_location) && request.activation == Activation::ByPerson;
  if (request.opening == Opening::NewWindowFromLink) return Outbound::Refuse;
  if (request.opening == Opening::NewWindowFromScript) {
    return own_page && (web || handler) ? Outbound::System : Outbound::Refuse;
  }
  if (scheme == "file") return Outbound::Refuse;
  if (handler) return own_page ? Outbound::System : Outbound::Refuse;
  return Outbound::Window;
}

bool is_blank_address(std::string_view url) noexcept {
  constexpr std::string_view kBlank = "about:blank";
  if (url.empty()) return true;
  if (!url.starts_with(kBlank)) return false;
  return url.size() == kBlank.size() || url[kBlank.size()] == '#' || url[kBlank.size()] == '?';
}

bool keeps_blank_window(const OutboundRequest& request, std::string_view pages_location) {
  return is_blank_address(request.url) && request.activation == Activation::ByPerson &&
         same_origin(request.page_url, pages_location);
}

BlankWindow route_blank_window(const OutboundRequest& request, std::string_view pages_location) {
  OutboundRequest opened = request;
  opened.opening = Opening::NewWindowFromScript;
  if (route_outbound(opened, pages_location) != Outbound::System) return BlankWindow::Refuse;
  const auto target = url::Url::parse(request.url);
  const bool web = target && (target->scheme() == "http" || target->scheme() == "https");
  return web && same_origin(request.url, pages_location) ? BlankWindow::Fetch : BlankWindow::System;
}

}  // namespace tovra::shell
