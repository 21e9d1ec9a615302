(function () {
  // Links that ask for a new window (target _blank, or Ctrl/Shift held) leave the app for
  // the system's browser, mail or telephony handler; every other click is the page's. The
  // engine may run this in frames too, which have no bridge: there it leaves clicks alone.
  if (window !== window.top) return;
  var api = window.__TOVRA__;
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    // Only a person's click opens another program: a script's click() or dispatched event
    // is not trusted, and the engine's own handling of it is what applies.
    if (!event.isTrusted) return;
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var name = path[i].nodeName;
      if (typeof name === "string" && name.toUpperCase() === "A") { link = path[i]; break; }
    }
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    if (api) api.core.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
