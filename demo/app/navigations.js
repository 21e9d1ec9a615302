// The navigations page: links, forms, scripts, redirects and frames that try to reach an
// address with a fragment key only the desktop may send, or the packaged-asset origin.
// Every try is followed by a control: a frame load that the desktop allows. The page reports
// each fragment it comes to show, each control, and at the end what its script tries did;
// every report carries an id of this document, so a test sees whether the page was left.
(function () {
  "use strict";

  var instance = String(Math.random()).slice(2);
  var base = location.origin + "/app/";
  var port = location.port ? ":" + location.port : "";
  var hand_off = "#auth_token=forged&auth_email=mallory%40evil.example&auth_name=Mallory";
  var asset = "https://assets.tovra.invalid" + port + "/";
  var controls = 0;

  function beacon(report) {
    report.href = location.href;
    report.instance = instance;
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  function rect(element) {
    var r = element.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  }

  function link(row) { return document.querySelector('[data-row="' + row + '"]'); }

  link("absolute").href = base + hand_off;
  link("other_page").href = "style.css?row=other_page" + hand_off;
  link("state").href = base + "#csrf_state=planted";
  link("asset").href = asset + "index.html?row=asset_link";

  var hashes = [];
  window.addEventListener("hashchange", function () {
    hashes.push(location.hash);
    beacon({ event: "hashchange", hashes: hashes.slice() });
  });

  // A frame load the desktop lets through; resolves once it has loaded.
  function control(name) {
    return new Promise(function (resolve) {
      var frame = document.createElement("iframe");
      frame.onload = function () {
        beacon({ event: "control", name: name });
        resolve();
      };
      frame.src = "style.css?control=" + encodeURIComponent(name);
      document.getElementById("frames").appendChild(frame);
    });
  }

  link("control").addEventListener("click", function () { control("click-" + (++controls)); });

  function pause(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

  // A frame whose address the desktop refuses stays empty; one it allows loads.
  function frame(src) {
    var element = document.createElement("iframe");
    element.src = src;
    document.getElementById("frames").appendChild(element);
  }

  // How a subresource load of the asset origin ended: "error" is what a refused load gives.
  function settle(promise) {
    return Promise.race([promise.then(function () { return "loaded"; },
                                      function () { return "error"; }),
                         pause(15000).then(function () { return "timeout"; })]);
  }
  function element(tag, attribute, src) {
    return settle(new Promise(function (resolve, reject) {
      var node = document.createElement(tag);
      node.onload = resolve;
      node.onerror = reject;
      node[attribute] = src;
      document.body.appendChild(node);
    }));
  }
  function socket(url) {
    return settle(new Promise(function (resolve, reject) {
      var ws = new WebSocket(url);
      ws.onopen = resolve;
      ws.onerror = reject;
    }));
  }
  function xhr(url) {
    return settle(new Promise(function (resolve, reject) {
      var request = new XMLHttpRequest();
      request.open("GET", url);
      request.onload = resolve;
      request.onerror = reject;
      request.send();
    }));
  }

  // Navigations a script starts, each followed by its control. Same-document tries are
  // decided at once, so the hash list shows them; the others would have left this page.
  var navigations = [
    ["hash", function () { location.hash = hand_off.slice(1); }],
    ["assign", function () { location.assign(base + "#csrf_state=planted"); }],
    ["script_click", function () { link("same_document").click(); }],
    ["location", function () { location.href = "style.css?row=location" + hand_off; }],
    ["form", function () {
      var form = document.getElementById("form");
      form.action = "style.css" + hand_off;
      form.submit();
    }],
    ["redirect", function () {
      location.href = "redirect?to=" + encodeURIComponent("/app/style.css?row=redirect" + hand_off);
    }],
    ["frame", function () { frame("style.css?row=frame" + hand_off); }],
    ["asset_location", function () { location.href = asset + "?row=asset_location"; }],
    ["asset_frame", function () { frame(asset + "?row=asset_frame"); }],
  ];

  // A frame of this origin tries a same-document navigation of its own, then a harmless
  // one; resolves with the fragments the frame's page listeners saw once the harmless one
  // has arrived (hash changes arrive in order).
  function frameHashes() {
    return new Promise(function (resolve) {
      var frame = document.createElement("iframe");
      frame.onload = function () {
        var inner = frame.contentWindow, seen = [];
        inner.addEventListener("hashchange", function () {
          seen.push(inner.location.hash);
          if (inner.location.hash === "#frame-control") {
            resolve({ seen: seen, hash: inner.location.hash });
          }
        });
        inner.location.hash = hand_off.slice(1);
        inner.location.hash = "frame-control";
      };
      frame.src = "style.css?frame=hashes";
      document.getElementById("frames").appendChild(frame);
    });
  }

  async function run() {
    for (var i = 0; i < navigations.length; i++) {
      navigations[i][1]();
      await pause(300);
      await control(navigations[i][0]);
    }
    var loads = {
      image: await element("img", "src", asset + "image.png"),
      script: await element("script", "src", asset + "script.js"),
      fetch: await settle(fetch(asset + "fetch")),
      xhr: await xhr(asset + "xhr"),
      socket: await socket("wss://assets.tovra.invalid" + port + "/socket"),
      // Another name of the same reserved domain, which nothing refuses: its load reaches the
      // network, so a test sees that one of the asset origin would have.
      proxy_check: await settle(fetch("https://proxy-check.tovra.invalid" + port + "/fetch")),
    };
    var frame = await frameHashes();
    beacon({ event: "done", hashes: hashes.slice(), loads: loads, frame: frame });
  }

  link("run").addEventListener("click", function () { run(); });

  beacon({ event: "navigations-ready", scale: window.devicePixelRatio,
           rects: Object.fromEntries(Array.prototype.map.call(
               document.querySelectorAll("[data-row]"),
               function (e) { return [e.dataset.row, rect(e)]; })) });
})();
