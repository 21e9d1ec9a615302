// Runs every case of the WHATWG URL conformance data (urltestdata.json, toascii.json) and
// the UTF-8 column of percent-encoding.json through Url::parse.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "url/url.h"
#include "wpt_support.h"

namespace tovra::url {
namespace {

using nlohmann::json;

std::string case_key(const json& c) {
  const json& input = c.contains("inputBytes") ? c["inputBytes"] : c["input"];
  return json::array({input, c.contains("base") ? c["base"] : json(nullptr)}).dump();
}

// The bytes an "inputBytes" text stands for: each of its code points, all below U+0100,
// is one byte. JSON text cannot hold ill-formed UTF-8 itself.
std::string bytes_of(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      EXPECT_TRUE((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) << "not a byte: " << text;
      out.push_back(
          static_cast<char>(((b & 0x03U) << 6U) | (static_cast<unsigned char>(text[++i]) & 0x3FU)));
    }
  }
  return out;
}

// Compares one case; returns "" when it passes, otherwise what differed.
std::string run_case(const json& c) {
  const std::string input = c.contains("inputBytes") ? bytes_of(c["inputBytes"].get<std::string>())
                                                     : c["input"].get<std::string>();
  std::optional<Url> base;
  if (c.contains("base") && c["base"].is_string()) {
    auto b = Url::parse(c["base"].get<std::string>());
    if (!b) return "base failed to parse: " + b.error().message;
    base = std::move(*b);
  }
  auto r = Url::parse(input, base ? &*base : nullptr);
  if (c.value("failure", false)) return r ? "parsed to " + r->href() + " but must fail" : "";
  if (!r) return "failed: " + r.error().message;
  std::string diff;
  auto check = [&](const char* name, const std::string& got) {
    if (c.contains(name) && c[name].get<std::string>() != got)
      diff +=
          std::string(name) + ": got \"" + got + "\" want \"" + c[name].get<std::string>() + "\"; ";
  };
  check("href", r->href());
  check("origin", r->origin());
  check("protocol", r->protocol());
  check("username", std::string(r->username()));
  check("password", std::string(r->password()));
  check("host", r->host());
  check("hostname", std::string(r->hostname()));
  check("port", r->port());
  check("pathname", std::string(r->pathname()));
  check("search", r->search());
  check("hash", r->hash());
  return diff;
}

bool is_idna_case(const json& c) {
  // A case needs IDNA when its input has non-ASCII code points (also percent-encoded
  // ones, which a special URL's host decodes) or "xn--" labels.
  const std::string in = c["input"].get<std::string>();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (static_cast<unsigned char>(in[i]) >= 0x80) return true;
    if (in[i] == '%' && i + 1 < in.size() &&
        std::string_view("89abcdefABCDEF").find(in[i + 1]) != std::string_view::npos)
      return true;
  }
  for (std::size_t i = 0; i + 4 <= in.size(); ++i)
    if ((in[i] == 'x' || in[i] == 'X') && (in[i + 1] == 'n' || in[i + 1] == 'N') &&
        in[i + 2] == '-' && in[i + 3] == '-')
      return true;
  return false;
}

TEST(UrlWpt, UrlTestData) {
  const json data = test::load_wpt("urltestdata.json");
  test::Tally tally("url");
  int idna_total = 0, idna_passed = 0;
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    const bool idna = is_idna_case(c);
    idna_total += idna;
    if (tally.add(case_key(c), run_case(c))) idna_passed += idna;
  }
  const int non_idna_total = tally.total - idna_total;
  const int non_idna_passed = tally.passed - idna_passed;
  std::printf("urltestdata: %d/%d passed (non-IDNA %d/%d, IDNA %d/%d), %d expected failures\n",
              tally.passed, tally.total, non_idna_passed, non_idna_total, idna_passed, idna_total,
              tally.expected);
  EXPECT_GE(non_idna_passed * 100, non_idna_total * 99);
}

TEST(UrlWpt, ToAscii) {
  // As the data's own harness does with the URL constructor: the input is the host of
  // an https URL, and output is the host it becomes (null: the URL must fail to parse).
  const json data = test::load_wpt("toascii.json");
  test::Tally tally("toascii");
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    auto r = Url::parse("https://" + c["input"].get<std::string>() + "/x");
    std::string diff;
    if (c["output"].is_null()) {
      if (r) diff = "parsed to " + r->href() + " but must fail";
    } else if (!r) {
      diff = "failed: " + r.error().message;
    } else if (r->host() != c["output"].get<std::string>()) {
      diff = "host \"" + r->host() + "\"";
    }
    // Only a refusal may be an expected failure; a wrong host never is.
    tally.add(c["input"].dump(), diff, !r);
  }
  std::printf("toascii: %d/%d passed, %d expected failures\n", tally.passed, tally.total,
              tally.expected);
}

TEST(UrlOwnCases, ExtraCases) {
  const json data =
      json::parse(test::read_file(std::string(TOVRA_URL_TEST_DIR) + "/url_extra_cases.json"));
  int checked = 0;
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    EXPECT_EQ(run_case(c), "") << case_key(c);
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(UrlOwnCases, LongComponentsKeepTheirPlace) {
  // Long components through the general parser (a space forces encoding), each of path,
  // query and fragment in turn the longest: every getter must still see its own text.
  const std::string a(5000, 'a');
  const std::string b(7000, 'b');
  const struct {
    std::string path, query, fragment;
  } cases[] = {{"/" + b + " ", "q", "f"}, {"/p", b + " ", a}, {"/" + a, "q ", "x " + b}};
  for (const auto& c : cases) {
    const std::string input =
        "HTTP://us er:pw@Example.COM:8080" + c.path + "?" + c.query + "#" + c.fragment;
    auto r = Url::parse(input);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto encoded = [](std::string s, const char* space) {
      for (auto at = s.find(' '); at != std::string::npos; at = s.find(' ', at))
        s.replace(at, 1, space);
      return s;
    };
    const std::string path = encoded(c.path, "%20");
    const std::string query = encoded(c.query, "%20");
    const std::string fragment = encoded(c.fragment, "%20");
    EXPECT_EQ(r->scheme(), "http");
    EXPECT_EQ(r->username(), "us%20er");
    EXPECT_EQ(r->password(), "pw");
    EXPECT_EQ(r->host(), "example.com:8080");
    EXPECT_EQ(r->pathname(), path);
    EXPECT_EQ(r->query(), query);
    EXPECT_EQ(r->fragment(), fragment);
    EXPECT_EQ(r->href(),
              "http://us%20er:pw@example.com:8080" + path + "?" + query + "#" + fragment);
  }
}

TEST(UrlWpt, PercentEncodingUtf8) {
  const json data = test::load_wpt("percent-encoding.json");
  int checked = 0;
  for (const auto& c : data) {
    if (!c.is_object() || !c["output"].contains("utf-8")) continue;
    // As the data's own harness does: the input goes into a query of a special URL.
    auto r = Url::parse("https://doesnotmatter.invalid/?" + c["input"].get<std::string>() + "#");
    ASSERT_TRUE(r.ok()) << c["input"];
    EXPECT_EQ(r->search(), "?" + c["output"]["utf-8"].get<std::string>()) << c["input"];
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace tovra::url
