#pragma once

// The web process side of the unserved hosts (unserved_hosts.h): a page's subresource
// requests to them are cancelled before they leave the web process.

#include <webkit2/webkit-web-extension.h>

namespace tovra::shell::gtk {

// Cancels, in every page of the process, each request to one of the hosts in
// unserved_hosts, an array of strings from the window's initialisation data (anything else
// filters nothing).
void filter_requests(WebKitWebExtension* extension, GVariant* unserved_hosts);

}  // namespace tovra::shell::gtk
