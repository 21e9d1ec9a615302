// Calls page commands through the page API and reports every answer to the demo server.
(function () {
  "use strict";

  function beacon(report) {
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value }; },
                        function (value) { return { ok: false, value: value }; });
  }

  async function run() {
    var api = window.__TOVRA__;
    var results = {
      api: typeof api,
      native: typeof window.__tovraIpc
    };
    if (api) {
      var calls = {
        csrf: ["get_csrf_state", { ignored: 1 }],
        title: ["plugin:window|title"],
        set_title: ["plugin:window|set_title", { title: "x" }],
        name: ["plugin:app|name"],
        version: ["plugin:app|version"],
        wrong_case: ["Get_csrf_state"],
        missing_url: ["open_in_browser", {}],
        deep_link: ["plugin:deep-link|get_current"]
      };
      for (var key in calls) {
        results[key] = await settle(api.core.invoke(calls[key][0], calls[key][1]));
      }
    }
    // Give the frame time to try its ways in.
    await new Promise(function (resolve) { setTimeout(resolve, 2500); });
    beacon({ event: "probe", href: location.href, results: results });
  }

  var frameUrl = "https://127.0.0.2:" + location.port + "/app/frame.html";
  document.getElementById("frame").src = frameUrl;
  run().then(function () {
    document.getElementById("out").textContent = "done";
  });
})();
