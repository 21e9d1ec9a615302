// Calls page commands through the page API and straight through the relay events, and
// reports every answer to the demo server.
(function () {
  "use strict";

  function beacon(report) {
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value }; },
                        function (value) { return { ok: false, value: value }; });
  }

  // One call sent as raw relay events, with the reply text as it came back (null: none).
  function raw(message, wait) {
    return new Promise(function (resolve) {
      var done = false;
      function listener(event) {
        var reply = JSON.parse(event.detail);
        if (reply.id !== message.id || done) return;
        done = true;
        window.removeEventListener("tovra-ipc-reply", listener);
        resolve(reply);
      }
      window.addEventListener("tovra-ipc-reply", listener);
      window.dispatchEvent(new CustomEvent("tovra-ipc", { detail: JSON.stringify(message) }));
      setTimeout(function () { if (!done) { done = true; resolve(null); } }, wait);
    });
  }

  // Replies meant for the frame's attempts, should any reach this page.
  var frameReplies = [];
  window.addEventListener("tovra-ipc-reply", function (event) {
    if (JSON.parse(event.detail).id === 700001) frameReplies.push(event.detail);
  });

  async function run() {
    var api = window.__TOVRA__;
    var results = {
      api: typeof api,
      handler_visible: !!(window.webkit && window.webkit.messageHandlers &&
                          window.webkit.messageHandlers.tovraIpc)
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
    // A caller URL in the message is the page's claim, not the engine's: it is ignored.
    results.forged_url = await raw({ cmd: "get_csrf_state", id: 900001, args: {},
                                     url: "https://evil.example/" }, 5000);
    // Give the frame time to try its ways in.
    await new Promise(function (resolve) { setTimeout(resolve, 2500); });
    results.frame_replies = frameReplies;
    beacon({ event: "probe", href: location.href, results: results });
  }

  var frameUrl = "https://127.0.0.2:" + location.port + "/app/frame.html";
  document.getElementById("frame").src = frameUrl;
  run().then(function () {
    document.getElementById("out").textContent = "done";
  });
})();
