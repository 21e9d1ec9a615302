// The WebView2 backend's in-page fragment guard (platform/shell/webview2/fragment_guard_script.cpp)
// in a bare JavaScript engine (Node), on a stand-in page: its address, its history and the
// hashchange and popstate events, raised as a browser queues them, after the address moved.
//   node fragment_guard_webview2_test.js <fragment_guard_script.cpp>
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const source = fs.readFileSync(process.argv[2], "utf8");
const script = source.slice(source.indexOf('R"JS(') + 5, source.indexOf(')JS"'));
const secret = "0123456789abcdef";

// A page at url with the guard installed first and the page's own listeners after it, which
// note the address they find when they hear an event.
function newPage(url) {
  const window = new EventTarget();
  const location = { href: url };
  const history = {
    state: null,
    replaceState(state, title, to) {
      this.state = state;
      location.href = new URL(to, location.href).href;
    },
  };
  const context = vm.createContext({ window, location, history, URL, URLSearchParams });
  vm.runInContext(`(${script})(["state", "auth_token"], ${JSON.stringify(secret)});`, context);
  const heard = [];
  for (const type of ["hashchange", "popstate"]) {
    window.addEventListener(type, () => heard.push(type + " " + location.href));
  }
  // Another document (a frame) sets the page's address; the event comes later.
  const move = (to) => {
    const from = location.href;
    location.href = new URL(to, from).href;
    return Object.assign(new Event("hashchange"), { oldURL: from, newURL: location.href });
  };
  const raise = (event) => window.dispatchEvent(event);
  const announce = (to) =>
    vm.runInContext(`window.__tovraFragmentGuard(${JSON.stringify(secret)}, ${JSON.stringify(to)})`,
                    context);
  return { location, heard, move, raise, announce };
}

const app = "https://tovra.ai/app/";

// One forged move: the page never hears it and its address goes back.
{
  const page = newPage(app + "#help");
  page.raise(page.move("#auth_token=EVIL"));
  assert.deepEqual(page.heard, []);
  assert.equal(page.location.href, app + "#help");
}

// Two moves before the first event: a harmless one, then a forged one. The first event names
// the harmless address, but the page is at the forged one by then; neither event reaches the
// page while it is there, and the address goes back to the last clean one.
{
  const page = newPage(app + "#help");
  const first = page.move("#a");
  const second = page.move("#auth_token=EVIL");
  page.raise(first);
  page.raise(second);
  for (const heard of page.heard) assert.ok(!heard.includes("EVIL"), heard);
  assert.equal(page.location.href, app + "#help");
}

// The same two moves in the other order: the forged address never reaches the page either.
{
  const page = newPage(app + "#help");
  const first = page.move("#auth_token=EVIL");
  const second = page.move("#b");
  page.raise(first);
  page.raise(second);
  for (const heard of page.heard) assert.ok(!heard.includes("EVIL"), heard);
  assert.ok(!page.location.href.includes("EVIL"));
}

// The program's announced move and the page's own plain moves are heard as they are.
{
  const page = newPage(app);
  page.announce(app + "#auth_token=signed");
  page.raise(page.move("#auth_token=signed"));
  page.raise(page.move("#settings"));
  assert.deepEqual(page.heard, [
    "hashchange " + app + "#auth_token=signed",
    "hashchange " + app + "#settings",
  ]);
}

// A traversal (popstate) to a forged address is not heard and is put back.
{
  const page = newPage(app + "#one");
  page.location.href = app + "#state=old";
  page.raise(new Event("popstate"));
  assert.deepEqual(page.heard, []);
  assert.equal(page.location.href, app + "#one");
}

// Two sign-ins, then a frame walks the history back over both and forward to the second:
// only the latest load ever delivers, and only until the page has moved on from it.
{
  const page = newPage(app + "#state=s1");
  page.announce(app + "#auth_token=first");
  page.raise(page.move("#auth_token=first"));
  page.announce(app + "#auth_token=second");
  page.raise(page.move("#auth_token=second"));
  assert.deepEqual(page.heard, [
    "hashchange " + app + "#auth_token=first",
    "hashchange " + app + "#auth_token=second",
  ]);
  for (const entry of ["#auth_token=first", "#state=s1", "#auth_token=second"]) {
    page.location.href = app + entry;
    page.raise(new Event("popstate"));
    assert.ok(!page.location.href.includes("#"), page.location.href);
  }
  assert.equal(page.heard.length, 2, page.heard.join("\n"));
}

// After a pushState to another path, a forged address goes back to that path, not the older one.
{
  const page = newPage(app + "#help");
  page.location.href = app + "chat/9";  // pushState: no event
  page.raise(page.move("#auth_token=EVIL"));
  assert.equal(page.location.href, app + "chat/9");
}
