// The page lifecycle page. Each load reports an id of its own document, its address and
// the length of the history the web app sees; keys make the page do what a test needs of
// it (see lifecycle.html). Every report goes to the demo server as a beacon.
(function () {
  "use strict";

  var instance = String(Math.random()).slice(2);
  var keepReloadKeys = false;
  var hashes = [];

  function beacon(report) {
    report.href = location.href;
    report.instance = instance;
    report.history_length = history.length;
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  function busy(ms) {
    var until = Date.now() + ms;
    while (Date.now() < until) { /* the page answers nothing meanwhile */ }
  }

  window.addEventListener("hashchange", function () { hashes.push(location.hash); });

  document.addEventListener("keydown", function (event) {
    var reloadKey = event.key === "F5" || (event.ctrlKey && event.key.toLowerCase() === "r");
    if (reloadKey) {
      if (keepReloadKeys) event.preventDefault();
      beacon({ event: "reload-key", kept: keepReloadKeys });
    } else if (event.key === "p") {
      keepReloadKeys = !keepReloadKeys;
      beacon({ event: "keep-reload-keys", kept: keepReloadKeys });
    } else if (event.key === "h") {
      location.hash = "auth_token=forged&auth_email=mallory%40evil.example&auth_name=Mallory";
      setTimeout(function () { beacon({ event: "forged", hashes: hashes.slice() }); }, 500);
    } else if (event.key === "b" || event.key === "s") {
      beacon({ event: "busy" });
      setTimeout(function () {
        busy(event.key === "b" ? 20000 : 8000);
        beacon({ event: "answering" });
      }, 100);
    }
  });

  document.getElementById("loaded").textContent = new Date().toLocaleTimeString();
  window.addEventListener("load", function () { beacon({ event: "load" }); });
})();
