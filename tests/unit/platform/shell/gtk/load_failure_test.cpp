// What WebKitGTK's load-failed errors mean for the failure screen: the errors as the engine
// reported them for a host that is down, a connection cut off, an unknown name, a response
// the shell stopped and a download.

#include "shell/gtk/load_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace tovra::shell::gtk {
namespace {

TEST(LoadFailure, ReadsTheEnginesErrorsInTheScreensWords) {
  struct Case {
    const char* name;
    GQuark domain;
    int code;
    GatewayStop gateway_stop;
    LoadFailure expected;
  };
  const Case cases[] = {
      {"connection refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, GatewayStop::No,
       LoadFailure::Unreachable},
      {"unknown name", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, GatewayStop::No,
       LoadFailure::Unreachable},
      {"no network", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, GatewayStop::No,
       LoadFailure::Unreachable},
      {"connection terminated unexpectedly", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, GatewayStop::No,
       LoadFailure::Interrupted},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, GatewayStop::No, LoadFailure::Interrupted},
      {"handshake cut off", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, GatewayStop::No,
       LoadFailure::Interrupted},
      {"untrusted certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, GatewayStop::No,
       LoadFailure::Other},
      {"another load took its place", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
       GatewayStop::No, LoadFailure::Cancelled},
      {"a download or a refused response", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, GatewayStop::No,
       LoadFailure::Cancelled},
      {"a gateway error the shell stopped", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, GatewayStop::Yes,
       LoadFailure::Unavailable},
      {"a media document the engine plays", WEBKIT_PLUGIN_ERROR,
       WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, GatewayStop::No, LoadFailure::Cancelled},
      {"a page the engine cannot show", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL,
       GatewayStop::No, LoadFailure::Other},
  };
  char message[] = "";
  for (const Case& c : cases) {
    const GError error{c.domain, c.code, message};
    EXPECT_EQ(load_failure_of(error, c.gateway_stop), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tovra::shell::gtk
