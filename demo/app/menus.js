// Builds menus and a tray icon through the page API and reports to the demo server what it
// was answered and what the user chose.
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
    if (!api) return;
    var wrap = null;
    await api.event.listen("tovra://menu-event", async function (e) {
      var report = { event: "menu-event", id: e.payload.id };
      if (e.payload.id === "wrap") report.checked = await api.menu.isChecked({ rid: wrap });
      beacon(report);
    });
    await api.event.listen("tovra://tray-event", async function (e) {
      // A middle click changes the icon's text, which leaves its picture as it was.
      if (e.payload.button === "Middle") {
        await api.tray.setTooltip({ rid: e.payload.rid, tooltip: "Tovra was clicked" });
      }
      beacon({ event: "tray-event", detail: e.payload });
    });
    var menu = api.menu;
    var hello = (await menu.newMenu({ kind: "MenuItem", id: "hello", text: "Say hello",
                                      accelerator: "CmdOrCtrl+Shift+K" }))[0];
    wrap = (await menu.newMenu({ kind: "Check", id: "wrap", text: "Wrap lines" }))[0];
    var file = (await menu.newMenu({ kind: "Submenu", text: "File", items: [hello, wrap] }))[0];
    var bar = (await menu.newMenu({ kind: "Menu", items: [file] }))[0];
    await menu.setAsWindowMenu({ rid: bar });

    var context = (await menu.newMenu({ kind: "MenuItem", id: "from-context", text: "Context item" }))[0];
    var popup = (await menu.newMenu({ kind: "Menu", items: [context] }))[0];
    document.addEventListener("contextmenu", function (e) {
      e.preventDefault();
      menu.popup({ rid: popup });
    });

    var big = (await menu.newMenu({ kind: "Menu" }))[0];
    var many = [];
    for (var i = 0; i < 1001; i++) many.push(hello);
    var results = {
      stale: await settle(menu.text({ rid: 4000000 })),
      menu_as_item: await settle(menu.append({ rid: file, items: [bar] })),
      cycle: await settle(menu.append({ rid: file, items: [file] })),
      huge: await settle(menu.append({ rid: big, items: many })),
      bad_accelerator: await settle(menu.setAccelerator({ rid: hello, accelerator: "Ctrl+Hyper" })),
      items: await settle(menu.items({ rid: file }))
    };
    // Give the menu bar a moment to take its place, then report the view's size with it.
    await new Promise(function (resolve) { requestAnimationFrame(function () { setTimeout(resolve, 300); }); });
    // Changes to items on show, made in place: the box is ticked without a click being
    // reported, and the text changes.
    await menu.setChecked({ rid: wrap, checked: true });
    await menu.setText({ rid: wrap, text: "Wrap long lines" });
    results.checked = await settle(menu.isChecked({ rid: wrap }));
    var trayMenu = (await menu.newMenu({ kind: "Menu", items: [hello] }))[0];
    results.tray = await settle(api.tray.newTray({ id: "status", tooltip: "Tovra is ready",
                                                   title: "Tovra", menu: trayMenu }));
    beacon({ event: "menus-ready", results: results, inner_height: window.innerHeight,
             scale: window.devicePixelRatio });
    document.getElementById("out").textContent = "ready";
  }

  run();
})();
