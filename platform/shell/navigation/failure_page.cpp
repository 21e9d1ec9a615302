#include "shell/navigation/failure_page.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/navigation/notification_text.h"
#include "url/url.h"

namespace tovra::shell {
namespace {

constexpr std::uint32_t kIconSide = 64;

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t chunk = (std::uint32_t{bytes[i]} << 16) |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0U) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0U);
    out += kDigits[(chunk >> 18) & 63U];
    out += kDigits[(chunk >> 12) & 63U];
    out += left > 1 ? kDigits[(chunk >> 6) & 63U] : '=';
    out += left > 2 ? kDigits[chunk & 63U] : '=';
  }
  return out;
}

// The icon averaged down to at most kIconSide pixels on its longer side.
Image small_icon(const Image& icon) {
  const std::uint32_t factor =
      std::max<std::uint32_t>(1, (std::max(icon.width, icon.height) + kIconSide - 1) / kIconSide);
  Image out;
  out.width = icon.width / factor;
  out.height = icon.height / factor;
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      for (std::size_t channel = 0; channel < 4; ++channel) {
        std::uint32_t sum = 0;
        for (std::uint32_t dy = 0; dy < factor; ++dy) {
          for (std::uint32_t dx = 0; dx < factor; ++dx) {
            const std::size_t at =
                (std::size_t{y * factor + dy} * icon.width + std::size_t{x} * factor + dx) * 4 +
                channel;
            sum += icon.rgba[at];
          }
        }
        out.rgba[(std::size_t{y} * out.width + x) * 4 + channel] =
            static_cast<std::uint8_t>(sum / (factor * factor));
      }
    }
  }
  return out;
}

std::string host_of(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return "the server";
  std::string host = parsed->host();
  return host.empty() ? "the server" : host;
}

}  // namespace

FailureWords failure_words(std::string_view product_name, std::string_view failed_url,
                           LoadFailure failure) {
  const std::string app = escape_markup(product_name);
  const std::string host = escape_markup(host_of(failed_url));
  switch (failure) {
    case LoadFailure::Unreachable:
      return {app + " can't connect",
              "There is no connection to " + host +
                  ". Check that this computer is online; the page loads by itself as soon as "
                  "the connection is back."};
    case LoadFailure::Interrupted:
      return {"The connection was interrupted",
              host + " took too long to answer or broke off the connection."};
    case LoadFailure::Unavailable:
      return {app + " is temporarily unavailable",
              host + " is busy or being updated. This usually passes within minutes."};
    case LoadFailure::Cancelled:
    case LoadFailure::Other:
      break;
  }
  return {"The page could not be loaded",
          "Something went wrong while loading the page from " + host + "."};
}

std::string failure_page_html(const FailurePage& page) {
  // Another site's outage is not the web app's: no promise that it loads by itself.
  const FailureWords words = failure_words(page.product_name, page.failed_url,
                                           page.outside_app ? LoadFailure::Other : page.failure);
  std::string icon_script;
  if (page.icon && !page.icon->empty() &&
      page.icon->rgba.size() == std::size_t{page.icon->width} * page.icon->height * 4) {
    const Image icon = small_icon(*page.icon);
    if (!icon.empty()) {
      icon_script = "drawIcon(" + std::to_string(icon.width) + "," + std::to_string(icon.height) +
                    ",\"" + base64(icon.rgba) + "\");";
    }
  }
  const auto seconds = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::seconds>(page.retry_in).count());
  std::string html;
  html += R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<meta name="color-scheme" content="light dark"><title>)";
  html += escape_markup(page.product_name);
  html += R"(</title><style>
:root{color-scheme:light dark;--bg:#f6f6f7;--fg:#1d1d1f;--muted:#5f6368;--accent:#2563eb;
--on-accent:#fff}
@media (prefers-color-scheme:dark){:root{--bg:#1e1f22;--fg:#e8e8ea;--muted:#a0a3a8;--accent:#6ea0ff;
--on-accent:#0b1220}}
html,body{height:100%;margin:0}
body{background:var(--bg);color:var(--fg);font:15px/1.5 system-ui,sans-serif;display:flex;
align-items:center;justify-content:center;user-select:none}
main{max-width:30em;padding:2em;text-align:center}
canvas{width:64px;height:64px;margin-bottom:1em}
h1{font-size:1.35em;font-weight:600;margin:0 0 .5em}
p{color:var(--muted);margin:0 0 1.5em}
button{font:inherit;padding:.5em 1.6em;border-radius:6px;border:0;background:var(--accent);
color:var(--on-accent);cursor:pointer}
button:focus-visible{outline:2px solid var(--fg);outline-offset:2px}
#next{display:block;margin-top:1em;font-size:.9em;color:var(--muted)}
</style></head><body><main>
<canvas id="icon" width="0" height="0" hidden></canvas>
<h1 id="headline">)";
  html += words.headline;
  html += R"(</h1><p id="detail">)";
  html += words.detail;
  html += R"(</p><button id="retry" autofocus>)";
  html += page.outside_app ? "Back to " + escape_markup(page.product_name) : std::string("Retry");
  html += R"(</button><span id="next"></span>
</main><script>
function drawIcon(w,h,data){var c=document.getElementById("icon"),b=atob(data),
a=new Uint8ClampedArray(b.length);for(var i=0;i<b.length;i++)a[i]=b.charCodeAt(i);
c.width=w;c.height=h;c.getContext("2d").putImageData(new ImageData(a,w,h),0,0);c.hidden=false}
)";
  html += icon_script;
  // No countdown where nothing tries again by itself.
  html += "\nvar left=" + (page.outside_app ? std::string("null") : std::to_string(seconds)) + ";";
  html += R"JS(
var next=document.getElementById("next");
function tick(){next.textContent=left>0?"Trying again in "+left+" s":"Trying again\u2026";left--}
if(left!==null){tick();setInterval(tick,1000)}
document.getElementById("retry").onclick=function(){if(left!==null)next.textContent=
"Trying again\u2026";location.reload()};
</script></body></html>
)JS";
  return html;
}

}  // namespace tovra::shell
