// The spelling page: where its two text areas are on screen, and what they hold.
(function () {
  "use strict";

  function beacon(report) {
    report.href = location.href;
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  var rects = {};
  ["checked", "unchecked"].forEach(function (id) {
    var area = document.getElementById(id);
    var r = area.getBoundingClientRect();
    rects[id] = [r.left, r.top, r.width, r.height];
    area.addEventListener("input", function () {
      beacon({ event: "typed", id: id, value: area.value });
    });
  });

  function ready() {
    beacon({ event: "spelling-ready", rects: rects, scale: window.devicePixelRatio });
  }
  if (document.readyState === "complete") {
    ready();
  } else {
    window.addEventListener("load", ready);
  }
})();
