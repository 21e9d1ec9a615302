// url-probe: checks URLs, URL patterns and globs by hand or from a test driver.
//
// Reads JSON lines on standard input and writes one JSON line per input line:
//   {"input": "...", "base": "..."}   -> the URL's components and href, or {"failure": true}
//   {"pattern": "...", "url": "..."}  -> {"match": true|false}, or {"error": "..."}
//                                        (optional "baseURL" for a relative pattern,
//                                        optional "ignoreCase": true; with "exec": true
//                                        also "groups": {component: {name: value}})
//   {"glob": "...", "text": "..."}    -> {"match": true|false}
// Anything else gives {"error": "..."}.

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url/glob.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace {

using nlohmann::json;
using tovra::url::Url;
using tovra::url::UrlPattern;

json parse_line(const json& in) {
  std::optional<Url> base;
  if (in.contains("base") && in["base"].is_string()) {
    auto b = Url::parse(in["base"].get<std::string>());
    if (!b) return json{{"failure", true}};
    base = std::move(*b);
  }
  auto r = Url::parse(in["input"].get<std::string>(), base ? &*base : nullptr);
  if (!r) return json{{"failure", true}};
  return json{{"href", r->href()},
              {"origin", r->origin()},
              {"protocol", r->protocol()},
              {"username", std::string(r->username())},
              {"password", std::string(r->password())},
              {"host", r->host()},
              {"hostname", std::string(r->hostname())},
              {"port", r->port()},
              {"pathname", std::string(r->pathname())},
              {"search", r->search()},
              {"hash", r->hash()}};
}

json pattern_line(const json& in) {
  tovra::url::UrlPatternOptions options;
  options.ignore_case = in.value("ignoreCase", false);
  const std::string text = in["pattern"].get<std::string>();
  auto pattern = in.contains("baseURL") && in["baseURL"].is_string()
                     ? UrlPattern::compile_relative(text, in["baseURL"].get<std::string>(), options)
                     : UrlPattern::compile(text, options);
  if (!pattern) return json{{"error", pattern.error().message}};
  if (!in.contains("url") || !in["url"].is_string()) return json{{"compiled", true}};
  const std::string url = in["url"].get<std::string>();
  if (!in.value("exec", false)) return json{{"match", pattern->test(url)}};
  auto result = pattern->exec(url);
  if (!result) return json{{"match", false}};
  json groups = json::object();
  auto add = [&groups](const char* name, const tovra::url::UrlPatternComponentResult& c) {
    json g = json::object();
    for (const auto& [key, value] : c.groups) g[key] = value ? json(*value) : json(nullptr);
    groups[name] = g;
  };
  add("protocol", result->protocol);
  add("username", result->username);
  add("password", result->password);
  add("hostname", result->hostname);
  add("port", result->port);
  add("pathname", result->pathname);
  add("search", result->search);
  add("hash", result->hash);
  return json{{"match", true}, {"groups", groups}};
}

json handle(const std::string& line) {
  json in;
  try {
    in = json::parse(line);
  } catch (const json::exception& e) {
    return json{{"error", std::string("not a JSON line: ") + e.what()}};
  }
  if (!in.is_object()) return json{{"error", "not a JSON object"}};
  auto is_text = [&in](const char* key) { return in.contains(key) && in[key].is_string(); };
  if (is_text("input")) return parse_line(in);
  if (is_text("pattern")) return pattern_line(in);
  if (is_text("glob") && is_text("text"))
    return json{{"match", tovra::url::glob_match(in["glob"].get<std::string>(),
                                                 in["text"].get<std::string>())}};
  return json{{"error", "expected \"input\", \"pattern\" or \"glob\" and \"text\""}};
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << handle(line).dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  return 0;
}
