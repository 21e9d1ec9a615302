// The page dialogs page. Each load and each dialog's answer goes to the demo server as a
// beacon, with the composer's text; the dialogs' messages carry the page's own address, which
// the program must show nowhere but in the message.
(function () {
  "use strict";

  var instance = String(Math.random()).slice(2);
  var composer = document.getElementById("composer");

  function beacon(report) {
    report.href = location.href;
    report.instance = instance;
    report.draft = composer.value;
    navigator.sendBeacon("/beacon", JSON.stringify(report));
  }

  window.addEventListener("beforeunload", function (event) {
    if (!composer.value) return;
    event.preventDefault();
    event.returnValue = "";
  });

  composer.addEventListener("input", function () { beacon({ event: "typed" }); });

  document.addEventListener("keydown", function (event) {
    if (event.target === composer) return;
    var key = event.key;
    // After the key's own default action, so that the dialog is no part of it.
    setTimeout(function () {
      if (key === "a") {
        alert("Saved at " + location.href);
        beacon({ event: "answer", dialog: "alert", value: null });
      } else if (key === "c") {
        beacon({ event: "answer", dialog: "confirm", value: confirm("Delete the chat?") });
      } else if (key === "q") {
        beacon({ event: "answer", dialog: "prompt", value: prompt("Name the chat", "Untitled") });
      } else if (key === "f") {
        // A site the web app links to, on the foreign test address.
        location.href = "https://127.0.0.2:" + location.port + "/elsewhere";
      } else if (key === "e") {
        composer.focus();
        beacon({ event: "composing" });
      }
    }, 0);
  });

  document.getElementById("loaded").textContent = new Date().toLocaleTimeString();
  window.addEventListener("load", function () {
    var link = document.getElementById("link").getBoundingClientRect();
    beacon({ event: "load", scale: window.devicePixelRatio,
             rects: { link: [link.left, link.top, link.width, link.height] } });
  });
})();
