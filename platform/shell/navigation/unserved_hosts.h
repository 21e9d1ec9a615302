#pragma once

// Hosts that the shell answers for itself and that nothing else may serve: while no assets
// are packaged, the packaged-asset host. Pages of that host count as the application's own,
// so a load of it that reached the network (through a hostile resolver or proxy) would hand
// a stranger's page every command; the shell refuses such loads instead.
//
// Header-only and free of the URL library: the web process module, which links neither,
// makes the same test for the page's subresources.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::shell {

// Whether host names the same domain as unserved: ASCII case and one trailing dot (the
// fully qualified form, which resolves alike) do not count.
inline bool same_domain(std::string_view host, std::string_view unserved) noexcept {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.size() != unserved.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(host[i]) != lower(unserved[i])) return false;
  }
  return true;
}

inline bool is_unserved_host(std::string_view host, const std::vector<std::string>& unserved) {
  for (const std::string& name : unserved) {
    if (same_domain(host, name)) return true;
  }
  return false;
}

}  // namespace tovra::shell
