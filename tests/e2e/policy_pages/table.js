// One caller of the end-to-end table: calls each command, reports the answers to the test
// server, then goes on to the next caller (?next=).
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var caller = params.get("caller") || "web_app";
  var next = params.get("next");
  var api = window.__TOVRA__;

  function beacon(report) { navigator.sendBeacon("/beacon", JSON.stringify(report)); }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function settle(promise) {
    return promise.then(function (v) { return { ok: true, value: v, at: Date.now() }; },
                        function (v) { return { ok: false, value: v, at: Date.now() }; });
  }

  var commands = {
    granted: ["plugin:window|title", {}],
    set_title: ["plugin:window|set_title", { value: "changed" }],
    deep_link: ["plugin:deep-link|get_current", {}],
    open_path: ["plugin:opener|open_path", { path: "/etc" }],
    csrf: ["get_csrf_state", {}],
    open_in_browser: ["open_in_browser", { url: "https://example.test/from/" + caller }],
    unknown: ["no_such_command", {}],
    case_changed: ["Get_Csrf_State", {}],
    case_changed_group: ["plugin:window|TITLE", {}]
  };
  // What open_in_browser hands on, and what it leaves alone; each answer is null.
  var edgeUrls = ["https://example.test/a?b=c&d=%20e#f", "http://", "HTTPS://example.test/",
                  " https://example.test/", "mailto:someone@example.test", "file:///etc/passwd",
                  "tovra-custom:x", "https:/", "http:/", "abc", ""];

  async function run() {
    if (!next && caller === "web_app") {
      // The first page is the web app's base address itself; the test names what follows.
      next = (await (await fetch("chain.json", { cache: "no-store" })).json()).next;
    }
    if (caller === "web_app") {
      // The program's start navigation adds the state token; wait so it cannot cut in later.
      for (var i = 0; i < 200 && location.hash.indexOf("csrf_state=") < 0; ++i) await sleep(50);
      document.getElementById("same").src = "frame.html?mode=same";
      document.getElementById("cross").src =
          "https://127.0.0.2:" + location.port + "/app/frame.html?mode=cross";
    }
    var results = { api: typeof api };
    if (api) {
      for (var key in commands) {
        results[key] = await settle(api.core.invoke(commands[key][0], commands[key][1]));
      }
      // The modules send the keys the grant table names.
      results.module_title = await settle(api.window.getCurrentWindow().title());
      results.module_name = await settle(api.app.getName());
      results.module_deep_link = await settle(api.deepLink.getCurrent());
      results.module_open_path = await settle(api.opener.openPath("/etc"));
      if (caller === "web_app") {
        results.edges = [];
        for (var j = 0; j < edgeUrls.length; ++j) {
          var answer = await settle(api.core.invoke("open_in_browser", { url: edgeUrls[j] }));
          answer.url = edgeUrls[j];
          results.edges.push(answer);
        }
      }
    }
    beacon({ event: "table", caller: caller, href: location.href, results: results });
    if (next) {
      await sleep(caller === "web_app" ? 4000 : 300);  // the frames report meanwhile
      location.href = next;
    }
  }
  run();
})();
