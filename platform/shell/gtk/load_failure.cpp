#include "shell/gtk/load_failure.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace tovra::shell::gtk {

LoadFailure load_failure_of(const GError& error, GatewayStop gateway_stop) {
  if (error.domain == WEBKIT_POLICY_ERROR) {
    // A response the shell turned down is the only policy stop that shows the screen.
    return gateway_stop == GatewayStop::Yes ? LoadFailure::Unavailable : LoadFailure::Cancelled;
  }
  if (error.domain == WEBKIT_PLUGIN_ERROR || error.domain == WEBKIT_DOWNLOAD_ERROR) {
    return LoadFailure::Cancelled;
  }
  if (error.domain == WEBKIT_NETWORK_ERROR) {
    switch (error.code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return LoadFailure::Cancelled;
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return LoadFailure::Interrupted;
      default:
        return LoadFailure::Other;
    }
  }
  if (error.domain == G_RESOLVER_ERROR) return LoadFailure::Unreachable;
  if (error.domain == G_TLS_ERROR) {
    // A certificate the engine does not trust is no passing fault; a handshake cut short is.
    return error.code == G_TLS_ERROR_BAD_CERTIFICATE ||
                   error.code == G_TLS_ERROR_CERTIFICATE_REQUIRED
               ? LoadFailure::Other
               : LoadFailure::Interrupted;
  }
  if (error.domain == G_IO_ERROR) {
    switch (error.code) {
      case G_IO_ERROR_CANCELLED:
        return LoadFailure::Cancelled;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_NOT_FOUND:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadFailure::Unreachable;
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_BROKEN_PIPE:  // also G_IO_ERROR_CONNECTION_CLOSED, the same code
      case G_IO_ERROR_PARTIAL_INPUT:
        return LoadFailure::Interrupted;
      default:
        return LoadFailure::Other;
    }
  }
  return LoadFailure::Other;
}

}  // namespace tovra::shell::gtk
