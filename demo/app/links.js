// The links page: reports where its links are on screen, what became of every click (was its
// default prevented once it had gone through the page and the desktop's listener), and the
// answers of the opener's page API.
(function () {
  "use strict";

  function beacon(report) {
    report.href = location.href;
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  function rowOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      if (path[i].dataset && path[i].dataset.row) return path[i].dataset.row;
    }
    return null;
  }

  // A link inside a shadow tree.
  var host = document.getElementById("shadow-host");
  var root = host.attachShadow({ mode: "open" });
  root.innerHTML = '<a data-row="shadow" target="_blank" href="landing.html?row=shadow" ' +
                   'style="display:block;height:48px">in a shadow tree</a>';
  var shadowLink = root.querySelector("a");

  var foreignPort = location.port ? ":" + location.port : "";
  document.getElementById("foreign").href = "https://127.0.0.2" + foreignPort + "/app/links.html";

  document.querySelector('[data-row="prevented"]').addEventListener("click", function (event) {
    event.preventDefault();
  });
  document.querySelector('[data-row="stopped"]').addEventListener("click", function (event) {
    event.stopPropagation();
  });

  // Seen first (capture on window), judged after the whole dispatch.
  ["click", "auxclick"].forEach(function (type) {
    window.addEventListener(type, function (event) {
      var row = rowOf(event);
      if (!row || !event.isTrusted) return;
      setTimeout(function () {
        beacon({ event: "click", type: type, row: row, button: event.button,
                 prevented: event.defaultPrevented });
      }, 0);
    }, true);
  });

  function link(row) {
    return row === "shadow" ? shadowLink : document.querySelector('[data-row="' + row + '"]');
  }

  // Untrusted clicks with chosen buttons and keys; whether each ended default-prevented.
  function synthetic() {
    var cases = {
      blank: ["synthetic", {}],
      ctrl: ["synthetic_plain", { ctrlKey: true }],
      shift: ["synthetic_plain", { shiftKey: true }],
      meta: ["synthetic", { metaKey: true }],
      alt: ["synthetic", { altKey: true }],
      middle: ["synthetic", { button: 1 }],
      secondary: ["synthetic", { button: 2 }],
      shadow: ["shadow", {}],
      not_bubbling: ["synthetic", { bubbles: false }]
    };
    var results = {};
    // Heard last, after the desktop's listener: notes whether that one took the click, then
    // keeps the engine from following the link, so that the page stays.
    var seen = null;
    function hold(event) {
      seen = event.defaultPrevented;
      event.preventDefault();
    }
    window.addEventListener("click", hold);
    Object.keys(cases).forEach(function (name) {
      var init = { bubbles: true, cancelable: true, composed: true, button: 0 };
      Object.assign(init, cases[name][1]);
      var event = new MouseEvent("click", init);
      seen = null;
      link(cases[name][0]).dispatchEvent(event);
      results[name] = seen === null ? event.defaultPrevented : seen;
    });
    window.removeEventListener("click", hold);
    beacon({ event: "synthetic", results: results });
  }

  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value }; },
                        function (value) { return { ok: false, value: value }; });
  }

  async function api() {
    var opener = window.__TOVRA__ && window.__TOVRA__.opener;
    if (!opener) return beacon({ event: "api", results: null });
    var results = {};
    results.upper = await settle(opener.openUrl("HTTPS://example.com/upper"));
    results.with_program = await settle(opener.openUrl("https://example.com/with", "firefox"));
    results.file = await settle(opener.openUrl("file:///etc/hostname"));
    results.bare = await settle(opener.openUrl("/etc/hostname"));
    results.open_path = await settle(opener.openPath("/etc/hostname"));
    results.allowed = await settle(opener.openUrl("https://example.com/allowed"));
    results.reveal_one = await settle(opener.revealItemInDir("reveal-one.txt"));
    results.reveal_many = await settle(opener.revealItemInDir(
        ["reveal-one.txt", "sub/reveal-two.txt", "reveal-three.txt"]));
    beacon({ event: "api", results: results });
  }

  // A script's request for a new window; what it got back (a desktop window opens none).
  [["window_open", "https://example.com/opened"],
   ["window_open_file", "file:///etc/hostname"]].forEach(function (item) {
    link(item[0]).addEventListener("click", function () {
      var opened = window.open(item[1]);
      beacon({ event: "window-open", row: item[0], opened: opened !== null });
    });
  });

  link("run_synthetic").addEventListener("click", synthetic);
  link("run_api").addEventListener("click", function () { api(); });

  // Where each link is, in the page's CSS pixels from the window's top left corner.
  function ready() {
    var rects = {};
    Array.prototype.forEach.call(document.querySelectorAll("[data-row]"), function (el) {
      var r = el.getBoundingClientRect();
      rects[el.dataset.row] = [r.left, r.top, r.width, r.height];
    });
    var s = shadowLink.getBoundingClientRect();
    rects.shadow = [s.left, s.top, s.width, s.height];
    beacon({ event: "links-ready", rects: rects, scale: window.devicePixelRatio });
  }
  if (document.readyState === "complete") {
    ready();
  } else {
    window.addEventListener("load", ready);
  }
})();
