// The drops page: a drop zone that reports the files it gets, and a listener for the window's
// drag-drop event with the dropped paths.
(function () {
  "use strict";

  function beacon(report) {
    report.href = location.href;
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  var zone = document.getElementById("zone");
  zone.addEventListener("dragover", function (event) { event.preventDefault(); });
  zone.addEventListener("drop", function (event) {
    event.preventDefault();
    var files = Array.prototype.map.call(event.dataTransfer.files, function (file) {
      return { name: file.name, size: file.size };
    });
    beacon({ event: "zone-drop", files: files, types: Array.from(event.dataTransfer.types) });
  });

  var api = window.__TOVRA__;
  var listening = api ? api.event.listen("tovra://drag-drop", function (e) {
    beacon({ event: "drag-drop", payload: e.payload });
  }) : Promise.resolve(null);

  function ready() {
    var r = zone.getBoundingClientRect();
    listening.then(function () {
      beacon({ event: "drops-ready", zone: [r.left, r.top, r.width, r.height],
               width: window.innerWidth, height: window.innerHeight,
               scale: window.devicePixelRatio });
    });
  }
  if (document.readyState === "complete") {
    ready();
  } else {
    window.addEventListener("load", ready);
  }
})();
