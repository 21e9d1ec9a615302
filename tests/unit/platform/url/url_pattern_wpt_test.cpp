// Runs every case of the URL Pattern conformance data (urlpatterntestdata.json).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "url/url_pattern.h"
#include "wpt_support.h"

namespace tovra::url {
namespace {

using nlohmann::json;

constexpr std::array<const char*, 8> kComponents = {"protocol", "username", "password", "hostname",
                                                    "port",     "pathname", "search",   "hash"};

UrlPatternInit to_init(const json& j) {
  UrlPatternInit init;
  auto take = [&j](const char* key, std::optional<std::string>& out) {
    if (j.contains(key)) out = j[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// Builds the pattern the way `new URLPattern(...args)` does; nullopt stands for a TypeError.
std::optional<UrlPattern> construct(const json& args, std::string* why) {
  UrlPatternOptions options;
  std::optional<std::string> base;
  // (input, options) or (input, baseURL, options); a base URL that is not a string
  // becomes "[object Object]", which never parses.
  if (args.size() == 2 && args[1].is_object())
    options.ignore_case = args[1].value("ignoreCase", false);
  if (args.size() >= 2 && args[1].is_string()) base = args[1].get<std::string>();
  if (args.size() >= 2 && !args[1].is_string() && args.size() == 3) return std::nullopt;
  if (args.size() == 3 && args[2].is_object())
    options.ignore_case = args[2].value("ignoreCase", false);
  Result<UrlPattern> r = fail("unsupported arguments");
  if (args.empty()) {
    r = UrlPattern::compile(UrlPatternInit{}, options);
  } else if (args[0].is_string()) {
    r = base ? UrlPattern::compile_relative(args[0].get<std::string>(), *base, options)
             : UrlPattern::compile(args[0].get<std::string>(), options);
  } else if (args[0].is_object()) {
    if (base) return std::nullopt;  // a dictionary with a base URL argument is a TypeError
    r = UrlPattern::compile(to_init(args[0]), options);
  }
  if (!r) {
    *why = r.error().message;
    return std::nullopt;
  }
  return std::move(*r);
}

const std::string& pattern_component(const UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& r,
                                                  const std::string& name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// "" when the case passes, otherwise what differed.
std::string run_case(const json& c) {
  std::string why;
  auto pattern = construct(c["pattern"], &why);
  const json& expected_obj = c.contains("expected_obj") ? c["expected_obj"] : json();
  if (expected_obj == "error") return pattern ? "compiled but must fail" : "";
  if (!pattern) return "failed to compile: " + why;
  std::string diff;
  if (expected_obj.is_object()) {
    for (const auto& [name, value] : expected_obj.items()) {
      if (std::find(kComponents.begin(), kComponents.end(), name) == kComponents.end()) continue;
      const std::string got = pattern_component(*pattern, name);
      if (got != value.get<std::string>())
        diff += name + ": \"" + got + "\" want " + value.dump() + "; ";
    }
  }
  if (!c.contains("inputs")) return diff;
  const json& inputs = c["inputs"];
  Result<std::optional<UrlPatternResult>> r = fail("bad inputs");
  if (inputs.empty()) {
    r = pattern->exec(UrlPatternInit{});
  } else if (inputs[0].is_string()) {
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    r = pattern->exec(inputs[0].get<std::string>(),
                      base ? std::optional<std::string_view>(*base) : std::nullopt);
  } else if (inputs.size() > 1) {
    r = fail("dictionary input with a base URL");
  } else {
    r = pattern->exec(to_init(inputs[0]));
  }
  const json& expected = c["expected_match"];
  if (expected == "error") return r ? diff + "exec must fail; " : diff;
  if (!r) return diff + "exec failed: " + r.error().message;
  if (expected.is_null()) return r->has_value() ? diff + "matched but must not; " : diff;
  if (!r->has_value()) return diff + "did not match; ";
  // test() of a string input must agree with exec().
  if (inputs.size() == 1 && inputs[0].is_string() && !pattern->test(inputs[0].get<std::string>()))
    diff += "test() disagrees with exec(); ";
  const std::set<std::string> exactly_empty =
      c.contains("exactly_empty_components")
          ? c["exactly_empty_components"].get<std::set<std::string>>()
          : std::set<std::string>();
  for (const std::string name : kComponents) {
    json want;
    if (expected.contains(name)) {
      want = expected[name];
    } else {
      want = {{"input", ""}, {"groups", json::object()}};
      if (!exactly_empty.count(name)) want["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& got = result_component(**r, name);
    if (got.input != want["input"].get<std::string>())
      diff += name + ".input: \"" + got.input + "\" want " + want["input"].dump() + "; ";
    json got_groups = json::object();
    for (const auto& [k, v] : got.groups) got_groups[k] = v ? json(*v) : json(nullptr);
    if (got_groups != want["groups"])
      diff += name + ".groups: " + got_groups.dump() + " want " + want["groups"].dump() + "; ";
  }
  return diff;
}

TEST(UrlPatternWpt, UrlPatternTestData) {
  const json data = test::load_wpt("urlpatterntestdata.json");
  test::Tally tally("urlpattern");
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    tally.add(
        json::array({c["pattern"], c.contains("inputs") ? c["inputs"] : json(nullptr)}).dump(),
        run_case(c));
  }
  std::printf("urlpatterntestdata: %d/%d passed, %d expected failures\n", tally.passed, tally.total,
              tally.expected);
  EXPECT_GE(tally.passed * 100, tally.total * 95);
}

}  // namespace
}  // namespace tovra::url
