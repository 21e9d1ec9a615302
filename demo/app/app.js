// The demo web app: reads what the desktop put in the address fragment and reports every
// address it shows to the demo server, so tests can see exactly what the page received.
(function () {
  "use strict";

  function fragmentValues() {
    var values = {};
    var hash = location.hash.slice(1);
    if (!hash) return values;
    hash.split("&").forEach(function (pair) {
      var eq = pair.indexOf("=");
      if (eq < 0) return;
      try {
        values[pair.slice(0, eq)] = decodeURIComponent(pair.slice(eq + 1));
      } catch (e) {
        values[pair.slice(0, eq)] = null;
      }
    });
    return values;
  }

  // How often this profile has shown the page, kept in local storage and in a cookie, so a
  // restart shows whether the desktop kept its web profile.
  function countVisit() {
    var stored = Number(localStorage.getItem("visits") || 0) + 1;
    localStorage.setItem("visits", String(stored));
    var match = /(?:^|; )visits=(\d+)/.exec(document.cookie);
    var cookie = (match ? Number(match[1]) : 0) + 1;
    document.cookie = "visits=" + cookie + "; max-age=31536000; path=/; secure; samesite=strict";
    return { local_storage: stored, cookie: cookie };
  }
  var visits = countVisit();

  function report(event) {
    var values = fragmentValues();
    var body = JSON.stringify({ event: event, href: location.href, fragment: values,
                                visits: visits, inner_width: window.innerWidth });
    if (!navigator.sendBeacon("/beacon", body)) {
      fetch("/beacon", { method: "POST", body: body, keepalive: true }).catch(function () {});
    }
  }

  function show() {
    var values = fragmentValues();
    if (values.csrf_state) {
      sessionStorage.setItem("csrf_state", values.csrf_state);
    }
    var state = sessionStorage.getItem("csrf_state");
    document.getElementById("state").textContent = state || "(none yet)";
    document.getElementById("sign-in").href = "sign-in.html" + (state ? "#state=" + state : "");
    if (values.auth_token) {
      var who = values.auth_name || values.auth_email || "someone";
      if (values.auth_email) who += " <" + values.auth_email + ">";
      sessionStorage.setItem("user", who);
    }
    document.getElementById("user").textContent = sessionStorage.getItem("user") || "(nobody)";
  }

  show();
  window.addEventListener("hashchange", function () {
    show();
    report("hashchange");
  });
  // Page zoom changes the width in CSS pixels and fires a resize.
  window.addEventListener("resize", function () { report("resize"); });
  if (document.readyState === "complete") {
    report("load");
  } else {
    window.addEventListener("load", function () { report("load"); });
  }
})();
