// Calls the image commands as a page that wants to stall the window would, and reports to the
// demo server what it was answered.
(function () {
  "use strict";

  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value }; },
                        function (value) { return { ok: false, value: value }; });
  }

  async function run() {
    var api = window.__TOVRA__;
    if (!api) return;
    var image = api.image;
    var home = await api.path.resolveDirectory("Home");
    var results = {};
    // A FIFO nobody writes to: reading it would wait for ever.
    results.fifo = await settle(image.fromPath(await api.path.join(home, "fifo")));
    results.scans = await settle(image.fromBytes(progressiveJpeg(2048, 1999)));
    results.progressive = await settle(image.fromBytes(progressiveJpeg(256, 20)));
    if (results.progressive.ok) results.size = await settle(image.size(results.progressive.value));

    // Answers come in the order of the calls, a slow decode holding back the quick ones. (Each
    // call goes through invoke itself: image.rgba's conversion would settle a step later.)
    var small = await image.newImage([1, 2, 3, 4], 1, 1);
    var order = [];
    function note(name, promise) {
      return settle(promise).then(function (answer) {
        order.push(name);
        return answer;
      });
    }
    var answers = await Promise.all([
      note("decode", image.fromBytes(progressiveJpeg(1024, 60))),
      note("size", image.size(small)),
      note("rgba", api.core.invoke("plugin:image|rgba", { rid: small })),
      note("bad", image.fromBytes([1, 2, 3])),
    ]);
    results.order = order;
    results.rgba = Array.prototype.slice.call(answers[2].value || []);
    navigator.sendBeacon("/beacon", JSON.stringify({ event: "images", results: results }));
  }

  run().catch(function (e) {
    navigator.sendBeacon("/beacon", JSON.stringify({ event: "images-error", error: String(e) }));
  });
})();
