// The find page: reports which needle is selected (a find in page selects its match) and the
// keys that reach the page, each report with the page's height and scroll position (a find bar
// that took room from the page would change them). On find-own.html the page takes Ctrl+F for itself, as a web app
// with its own search does.
(function () {
  "use strict";

  function beacon(report) {
    report.href = location.href;
    report.height = window.innerHeight;
    report.scroll = window.scrollY;
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  var take = window.findTakesCtrlF === true;
  document.addEventListener("selectionchange", function () {
    var selection = document.getSelection();
    var node = selection.anchorNode;
    var element = node && (node.nodeType === 1 ? node : node.parentElement);
    beacon({ event: "selection", text: selection.toString(), id: element ? element.id : null });
  });
  var composer = document.getElementById("composer");
  if (composer) {
    composer.addEventListener("input", function () {
      beacon({ event: "input", value: composer.value });
    });
  }
  window.addEventListener("keydown", function (event) {
    if (composer && event.key === "F2") composer.focus();
    if (take && event.ctrlKey && event.key.toLowerCase() === "f") event.preventDefault();
    beacon({ event: "key", key: event.key, ctrl: event.ctrlKey, prevented: event.defaultPrevented });
  });

  // The find bar takes the keyboard from the page, and Esc gives it back.
  window.addEventListener("blur", function () { beacon({ event: "blur" }); });
  window.addEventListener("focus", function () { beacon({ event: "focus" }); });

  function ready() {
    beacon({ event: "find-ready", take: take });
  }
  if (document.readyState === "complete") {
    ready();
  } else {
    window.addEventListener("load", ready);
  }
})();
