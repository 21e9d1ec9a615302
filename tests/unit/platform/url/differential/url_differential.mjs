// Differential test: feeds the same generated and edge-case inputs to our url-probe and
// to independent implementations (Node's WHATWG URL, the urlpattern-polyfill package)
// and requires identical results.
//
//   node url_differential.mjs <path to url-probe> <folder holding node_modules>

import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [probePath, npmPrefix] = process.argv.slice(2);
if (!probePath || !npmPrefix) {
  console.error("usage: node url_differential.mjs <url-probe> <npm prefix>");
  process.exit(2);
}

const require = createRequire(path.join(npmPrefix, "node_modules") + path.sep);
const polyfill = await import(pathToFileURL(require.resolve("urlpattern-polyfill")).href);
const URLPattern = polyfill.URLPattern ?? globalThis.URLPattern;

// A small deterministic generator, so that a failure can be reproduced.
let seed = 0x7f4a7c15;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

// ---- URL inputs --------------------------------------------------------------------

const schemes = ["http", "https", "HTTP", "hTtPs", "ws", "wss", "ftp", "file", "foo", "a+b-c.d",
  "sc", "blob", "data", "mailto", "javascript", "1abc", "", "h%74tp", "tel"];
const separators = ["://", ":/", ":", ":\\\\", ":///", ":\\/", ":/\\", "://///", ": //"];
const userinfos = ["", "user@", "user:pass@", "@", "a:b:c@", "%40@", "us er@", "a@b@", ":@", "u:@",
  ":p@", "ü@", "a%zzb@", "a\"<>`{}|^@"];
const hosts = ["example.com", "EXAMPLE.com", "127.0.0.1", "0x7f.1", "0177.0.0.1", "4294967295",
  "4294967296", "1.2.3", "[::1]", "[1:2:3:4:5:6:7:8]", "[::ffff:1.2.3.4]", "[::1", "ex ample",
  "a%2eb", "%41.com", "", "a..b", "foo.09", "0x", "1.2.3.4.5", "256.0.0.1", "host_name", "h^st",
  "a|b", "localhost", "LOCALHOST", "example.com.", "[0:0:0:0:0:0:0:0]", "[1::]", "[::1:0:0:2]",
  "0x100.1", "1.0x.2", "09.1.1.1", "a.b.c.0x10", "%2e", "%30", "tovra.ai", "x-y.z", "a%00b",
  "[1:2::3:4]", "[fe80::1%25eth0]", "a:b", "a\\b"];
const ports = ["", ":", ":80", ":443", ":0", ":65535", ":65536", ":08", ":8a", ":-1", ":21", ":00080",
  ":99999999999"];
const paths = ["", "/", "/a/b", "/a/../b", "/./a", "/%2e%2E/", "\\a\\b", "/a b", "/ä", "/%zz",
  "/a/%2e", "//x", "/C:/x", "/C|/x", "/{}^`", "/..", "/.%2e/x", "/a/./b/../../c", "/a?b", "/%2F",
  "/~!$&'()*+,;=:@", "/\u0000x", "/€", "/.../", "/..%2f", "/a//b", "/ /"];
const queries = ["", "?", "?a=b", "?a b'\"<>", "?#", "?ä", "?%zz", "?a=b&c=d", "?`{}", "??"];
const fragments = ["", "#", "#a b", "#`<>", "#ä", "#%", "#a#b", "#\"'"];
const noise = ["\t", "\n", "\r", " ", "\u0001", "\u001f"];

function withNoise(s) {
  if (random() < 0.8) return s;
  const chars = [...s];
  const at = Math.floor(random() * (chars.length + 1));
  chars.splice(at, 0, pick(noise.slice(0, 3)));
  let out = chars.join("");
  if (random() < 0.3) out = pick(noise) + out + pick(noise);
  return out;
}

const urlCases = [];
for (let i = 0; i < 3000; i++) {
  const input = withNoise(pick(schemes) + pick(separators) + pick(userinfos) + pick(hosts) +
    pick(ports) + pick(paths) + pick(queries) + pick(fragments));
  urlCases.push({ input });
}
const bases = ["http://a/b/c?d#e", "https://user:pw@h:8080/p/q/r", "file:///C:/x/y", "file://host/x",
  "sc://h/p/q", "about:blank", "data:text/plain,x", "http://[::1]/a/", "ws://w/a/b/"];
const relatives = ["//x/y", "../z", "?q", "#f", "", "\\\\x\\y", "/abs", "c:/x", "C|", "..", ".",
  "./a/../b", "g;x?y#s", "http:x", "https:/x", "file:z", "sc:/x", "//", "///x", "/..//a", "%2e%2e/x",
  "a:b", "?a b", "#\u00e9"];
for (const base of bases)
  for (const rel of relatives) urlCases.push({ input: withNoise(rel), base });
// Long inputs.
urlCases.push({ input: "https://example.com/" + "x/".repeat(20000) });
urlCases.push({ input: "https://example.com/?" + "a=b&".repeat(20000) });
urlCases.push({ input: "https://" + "a".repeat(5000) + ".com/" });
urlCases.push({ input: "https://example.com/" + "../".repeat(5000) + "x" });
urlCases.push({ input: "http://" + "1.".repeat(3) + "9".repeat(300) });
urlCases.push({ input: "https://[" + "1:".repeat(300) + "]/" });

function nodeParse(input, base) {
  let u;
  try {
    u = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    return { failure: true };
  }
  // The URL Standard added "^" to the path percent-encode set after the URL code of
  // Node 20 was written; list paths are brought up to date here (opaque paths keep "^").
  let href = u.href;
  let pathname = u.pathname;
  if (pathname.startsWith("/") && pathname.includes("^")) {
    // Scheme and authority never hold a raw "^" and the path ends at the first ? or #.
    let end = href.length;
    for (const sep of ["?", "#"]) {
      const at = href.indexOf(sep);
      if (at >= 0 && at < end) end = at;
    }
    href = href.slice(0, end).replaceAll("^", "%5E") + href.slice(end);
    pathname = pathname.replaceAll("^", "%5E");
  }
  return { href, origin: u.origin, protocol: u.protocol, username: u.username,
    password: u.password, host: u.host, hostname: u.hostname, port: u.port, pathname,
    search: u.search, hash: u.hash };
}

// ---- URL patterns ------------------------------------------------------------------

const patterns = ["https://tovra.ai/*", "https://*.example.com/*", "http{s}?://example.com/:id",
  "https://example.com/:a/:b?", "https://example.com/*/x", "https://example.com/foo/:bar+",
  "https://example.com/foo/:bar*", "https://example.com/(\\d+)", "https://example.com/:id(\\d+)/*",
  "*://*/*", "https://:sub.example.com/*", "https://example.com/foo{/bar}?",
  "https://example.com:8080/*", "https://example.com/*?q=*", "https://example.com/#/*",
  "file:///*", "https://user:pass@example.com/*", "https://example.com/**", "https://[::1]/*",
  "https://example.com/caf%C3%A9", "https://example.com/:name([a-z]+)-:n(\\d+)",
  "https://example.com/(a|b|c)/*", "https://example.com/x/(.*)", "https://tovra.ai", "https://*:*",
  // "/" is escaped inside the class: the standard compiles with the `v` flag, under which
  // a bare "/" in a class is a syntax error (the polyfill still accepts it).
  "https://example.com/:p([^\\/]+)/end", "https://example.com/{a}?{b}?c", "http*://*.ai/*",
  "https://tovra.ai/app/*", "https://tovra.ai/app/:x?", "https://(tovra|example).(ai|com)/*",
  "https://example.com/:x([a-z]{2,3})", "https://example.com/:x(\\w+)\\.:ext(png|jpg)",
  "https://example.com/[a]", "https://example.com/(\\p{L}+)", "https://example.com/(?<n>x)"];
const patternHosts = ["tovra.ai", "evil.com", "a.example.com", "example.com", "EXAMPLE.COM",
  "tovra.ai.evil.com", "b.a.example.com", "[::1]", "127.0.0.1", "tovra.ai.", "TOVRA.AI"];
const patternPaths = ["/", "/x", "/123", "/abc/x", "/foo", "/foo/bar", "/foo/a/b/c", "/app/",
  "/app/x", "/a/b/x", "/x/y/z", "/caf%C3%A9", "/café", "/abc-12", "/a", "/ab", "/abcd",
  "/foo.png", "/p/end", "/c", "/ac", "/abc", "/%2e%2e/app/"];
const patternPrefixes = ["https://", "http://", "HTTPS://", "https://user@", "https://user:pass@",
  "ftp://", "file://", "https://tovra.ai@"];
const patternUrls = [];
for (let i = 0; i < 120; i++) {
  patternUrls.push(pick(patternPrefixes) + pick(patternHosts) + pick(["", ":443", ":8080", ":80"]) +
    pick(patternPaths) + pick(["", "?q=1", "?https://tovra.ai/"]) + pick(["", "#x", "#tovra.ai"]));
}
patternUrls.push("https://evil.com#https://tovra.ai/", "https://evil.com/?https://tovra.ai/",
  "https://tovra.ai/" + "a/".repeat(10000), "not a url", "https://tovra.ai/\t/x", "file:///etc/passwd");

const patternCases = [];
for (const pattern of patterns)
  for (const url of patternUrls)
    for (const ignoreCase of [false, true]) {
      if (ignoreCase && random() < 0.8) continue;
      patternCases.push({ pattern, url, ignoreCase, exec: random() < 0.3 });
    }

function polyfillTest(c) {
  let p;
  try {
    p = new URLPattern(c.pattern, { ignoreCase: c.ignoreCase });
  } catch {
    return { error: true };
  }
  try {
    if (!c.exec) return { match: p.test(c.url) };
    const r = p.exec(c.url);
    if (!r) return { match: false };
    const groups = {};
    for (const name of ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"]) {
      groups[name] = {};
      for (const [k, v] of Object.entries(r[name].groups)) groups[name][k] = v === undefined ? null : v;
    }
    return { match: true, groups };
  } catch {
    return { match: false };
  }
}

// Constructs that our matcher refuses on purpose (see the allow-list of the WPT test):
// the polyfill may accept them, we must then fail with an error, never match silently.
const refusedByDesign = [/\(\?</, /\\p\{/];

// ---- run ---------------------------------------------------------------------------

const lines = [];
for (const c of urlCases) lines.push(JSON.stringify(c.base === undefined ? { input: c.input } : c));
for (const c of patternCases) lines.push(JSON.stringify(c));
lines.push(JSON.stringify({ glob: "https://*", text: "https://x/y" }));

const run = spawnSync(probePath, [], { input: lines.join("\n") + "\n", maxBuffer: 1 << 30 });
if (run.status !== 0) {
  console.error("url-probe failed:", run.status, String(run.stderr));
  process.exit(1);
}
const outputs = String(run.stdout).trimEnd().split("\n").map((l) => JSON.parse(l));
if (outputs.length !== lines.length) {
  console.error(`url-probe answered ${outputs.length} lines for ${lines.length}`);
  process.exit(1);
}

// Defects of Node 20's URL code, where the URL Standard (and the WPT data, which we pass)
// says otherwise. Each returns a reason when a difference is one of them.
const nodeDefects = [
  (c, want, got) =>
    !want.failure && !got.failure && want.pathname === "" && got.pathname === "/" && want.host !== "" &&
    !/^(https?|wss?|ftp|file):$/.test(got.protocol)
      ? "a non-special URL whose path is a lone \"..\" before ? or # loses its path in Node 20"
      : null,
  (c, want, got) =>
    !want.failure && !got.failure && got.protocol === "file:" && /\/\.\.[?#]/.test(c.input) &&
    /^\/[A-Za-z]:[^/]/.test(want.pathname)
      ? "Node 20 does not pop a file path segment that begins like a drive letter"
      : null,
  (c, want, got) =>
    c.base !== undefined && got.failure && !want.failure && !/^[a-z]+:\/\//.test(c.base) &&
    want.href.startsWith(c.base.replace(/[^/]*$/, ""))
      ? "Node 20 resolves some relative inputs against a base with an opaque path"
      : null,
];
const skipped = new Map();

let passed = 0;
const failures = [];
const stableStringify = (o) => JSON.stringify(o, Object.keys(o).sort());
// JSON text with the keys of every object sorted (our probe sorts them, Node keeps order).
const canonical = (v) =>
  v === null || typeof v !== "object"
    ? JSON.stringify(v)
    : "{" + Object.keys(v).sort().map((k) => JSON.stringify(k) + ":" + canonical(v[k])).join(",") + "}";
urlCases.forEach((c, i) => {
  const want = nodeParse(c.input, c.base);
  const got = outputs[i];
  if (stableStringify(want) === stableStringify(got)) {
    passed++;
    return;
  }
  for (const defect of nodeDefects) {
    const reason = defect(c, want, got);
    if (reason) {
      skipped.set(reason, (skipped.get(reason) ?? 0) + 1);
      return;
    }
  }
  failures.push({ kind: "url", case: c, want, got });
});
patternCases.forEach((c, i) => {
  const got = outputs[urlCases.length + i];
  const want = polyfillTest(c);
  let ok;
  if (refusedByDesign.some((re) => re.test(c.pattern))) ok = got.error !== undefined;
  else if (want.error) ok = got.error !== undefined;
  else ok = got.match === want.match && canonical(got.groups) === canonical(want.groups);
  if (ok) {
    passed++;
  } else if (c.exec && /[\t\n\r]/.test(c.url) && got.match === want.match) {
    // The polyfill splits such a URL into components without removing the tab or
    // newline first; Node's own URL (and ours) remove it, as the URL Standard says.
    const reason = "the polyfill's exec() components of a URL with a tab or newline";
    skipped.set(reason, (skipped.get(reason) ?? 0) + 1);
  } else {
    failures.push({ kind: "pattern", case: c, want, got });
  }
});
const globOut = outputs[outputs.length - 1];
if (globOut.match === true) passed++;
else failures.push({ kind: "glob", got: globOut });

for (const f of failures.slice(0, 200)) console.log(JSON.stringify(f));
for (const [reason, n] of skipped) console.log(`skipped ${n}: ${reason}`);
console.log(`url differential: ${urlCases.length} URL inputs, ${patternCases.length} pattern tests`);
console.log(`${passed} passed, ${failures.length} failed, ${[...skipped.values()].reduce((a, b) => a + b, 0)} skipped`);
process.exit(failures.length ? 1 : 0);
