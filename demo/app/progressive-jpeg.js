// A grey progressive JPEG (ITU T.81 annex G) of side × side pixels: one DC scan, then acScans
// AC scans that each end every block at once with end-of-band runs. A few bytes a scan, yet
// the decoder passes over the whole picture for each: what a page may try on the image
// commands. side: a multiple of 8.
var progressiveJpeg = (function () {
  "use strict";

  function bitWriter() {
    var out = [];
    var byte = 0;
    var filled = 0;
    function put(value, bits) {
      for (var i = bits - 1; i >= 0; i--) {
        byte = ((byte << 1) | ((value >> i) & 1)) & 0xff;
        if (++filled === 8) {
          out.push(byte);
          if (byte === 0xff) out.push(0);  // a data byte 0xff is stuffed
          byte = 0;
          filled = 0;
        }
      }
    }
    function take() {
      while (filled !== 0) put(1, 1);  // padded with ones
      return out;
    }
    return { put: put, take: take };
  }

  function segment(out, marker, body) {
    var length = body.length + 2;
    out.push(0xff, marker, length >> 8, length & 0xff);
    for (var i = 0; i < body.length; i++) out.push(body[i]);
  }

  function repeat(value, n) {
    var list = [];
    for (var i = 0; i < n; i++) list.push(value);
    return list;
  }

  return function (side, acScans) {
    var out = [0xff, 0xd8];
    segment(out, 0xdb, [0].concat(repeat(1, 64)));
    segment(out, 0xc2, [8, side >> 8, side & 0xff, side >> 8, side & 0xff, 1, 1, 0x11, 0]);
    // DC: one code, "0", for no difference. AC: EOB0…EOB14, four bits each, the code being n.
    segment(out, 0xc4, [0x00, 1].concat(repeat(0, 15), [0]));
    var ac = [0x10, 0, 0, 0, 15].concat(repeat(0, 12));
    for (var n = 0; n < 15; n++) ac.push(n << 4);
    segment(out, 0xc4, ac);
    var blocks = (side / 8) * (side / 8);
    segment(out, 0xda, [1, 1, 0x00, 0, 0, 0x00]);
    var dc = bitWriter();
    for (var b = 0; b < blocks; b++) dc.put(0, 1);
    var dcData = dc.take();
    for (var d = 0; d < dcData.length; d++) out.push(dcData[d]);
    var scan = [];
    segment(scan, 0xda, [1, 1, 0x00, 1, 63, 0x00]);
    var data = bitWriter();
    for (var left = blocks; left > 0;) {
      var run = Math.min(left, 32767);
      var bits = Math.floor(Math.log2(run));
      data.put(bits, 4);
      data.put(run - (1 << bits), bits);
      left -= run;
    }
    scan = scan.concat(data.take());
    for (var s = 0; s < acScans; s++) {
      for (var i = 0; i < scan.length; i++) out.push(scan[i]);
    }
    out.push(0xff, 0xd9);
    return new Uint8Array(out);
  };
})();
