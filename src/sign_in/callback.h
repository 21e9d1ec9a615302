#pragma once

// The browser's sign-in callback: its query values, the state check, and the answer.

#include <string>
#include <string_view>

#include "sign_in/csrf_state.h"

namespace tovra::sign_in {

// The four values of one callback, percent-decoded; empty when absent or undecodable.
struct CallbackParams {
  std::string token;
  std::string state;
  std::string email;
  std::string name;

  friend bool operator==(const CallbackParams&, const CallbackParams&) = default;
};

struct CallbackOutcome {
  std::string_view response;  // the bytes for the browser (static storage)
  bool accepted = false;      // the state check passed
  CallbackParams params;
};

// "%" and two hex digits become that byte; every other byte stays, "+" included. A result
// that is not valid UTF-8 becomes the empty text.
std::string percent_decode_value(std::string_view value);

// The query values of the request line (the text up to the first LF, a CR before it
// dropped). The last occurrence of a key wins; keys are exact and not decoded.
CallbackParams parse_callback_query(std::string_view request);

// True when state is not empty and equals the current token; the token has then been
// renewed before this returns.
bool check_callback_state(std::string_view state, CsrfState& csrf);

// Parses, checks and chooses the 200 or 403 answer. Never fails.
CallbackOutcome handle_callback(std::string_view request, CsrfState& csrf);

inline constexpr std::string_view ForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Type: text/html\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<html><body style='font-family:system-ui;display:flex;align-items:center;"
    "justify-content:center;height:100vh;margin:0;background:#0f0f0f;color:#ef4444'>"
    "<div style='text-align:center'><h2>Authentication Error</h2>"
    "<p style='color:#78716c'>Invalid or expired session. Please try again from the app.</p>"
    "</div></body></html>";

inline constexpr std::string_view SuccessResponse =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<html><head><style>*{margin:0;padding:0;box-sizing:border-box}"
    "body{font-family:-apple-system,BlinkMacSystemFont,system-ui,sans-serif;display:flex;"
    "align-items:center;justify-content:center;height:100vh;background:#0f0f0f;"
    "color:#f5f5f4}"
    ".card{text-align:center;background:#1a1a1a;padding:48px 40px;border-radius:20px;"
    "border:1px solid rgba(255,255,255,0.08);max-width:380px}"
    ".logo{width:64px;height:64px;margin:0 auto 16px;"
    "background:linear-gradient(135deg,#6366f1,#06b6d4);border-radius:16px;display:flex;"
    "align-items:center;justify-content:center;font-size:32px}"
    "h2{font-size:22px;font-weight:700;margin-bottom:8px;"
    "background:linear-gradient(135deg,#6366f1,#06b6d4);-webkit-background-clip:text;"
    "-webkit-text-fill-color:transparent}"
    "p{color:#78716c;font-size:14px;line-height:1.5}"
    ".countdown{margin-top:16px;font-size:12px;color:#57534e}</style></head>"
    "<body><div class='card'><div class='logo'>&#10003;</div><h2>Connected to Tovra AI</h2>"
    "<p>You can close this window.<br>Returning to the app...</p>"
    "<p class='countdown' id='cd'>Closing in 3s</p></div>"
    "<script>let s=3;const t=setInterval(()=>{s--;"
    "document.getElementById('cd').textContent='Closing in '+s+'s';"
    "if(s<=0){clearInterval(t);window.close();"
    "document.getElementById('cd').textContent='You can close this tab.';}},1000);</script>"
    "</body></html>";

static_assert(ForbiddenResponse.size() == 389);
static_assert(SuccessResponse.size() == 1353);

}  // namespace tovra::sign_in
