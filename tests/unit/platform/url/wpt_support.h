#pragma once

// Loading of the web-platform-tests data and of our list of expected failures.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace tovra::url::test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The data holds lone surrogates (\uD800 and the like) on purpose; a browser turns them
// into U+FFFD when the text becomes a USVString. The JSON reader refuses them, so they
// are replaced in the text before it is read.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  auto surrogate_at = [&](std::size_t i, bool high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    for (std::size_t k = 2; k < 6; ++k)
      if (!is_hex(text[i + k])) return false;
    const unsigned v = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return high ? (v >= 0xD800 && v <= 0xDBFF) : (v >= 0xDC00 && v <= 0xDFFF);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
    } else if (surrogate_at(i, true) && surrogate_at(i + 6, false)) {
      out.append(text, i, 12);
      i += 12;
    } else if (surrogate_at(i, true) || surrogate_at(i, false)) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

inline nlohmann::json load_wpt(const std::string& name) {
  return nlohmann::json::parse(
      replace_lone_surrogates(read_file(std::string(TOVRA_WPT_DIR) + "/" + name)));
}

// One JSON object per line: {"suite": ..., "key": <the case's key>, "reason": ...}.
inline nlohmann::json load_expected_failures() {
  nlohmann::json all = nlohmann::json::array();
  std::istringstream lines(
      read_file(std::string(TOVRA_URL_TEST_DIR) + "/wpt_expected_failures.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    all.push_back(nlohmann::json::parse(line));
  }
  return all;
}

// Counts the cases of one suite against its entries in the list of expected failures.
class Tally {
 public:
  explicit Tally(std::string_view suite) {
    for (const auto& e : load_expected_failures())
      if (e["suite"] == suite) allowed_.insert(e["key"].dump());
  }

  // One case, by its key (JSON text) and what differed ("" when it passed). A listed case
  // that passes is reported, so the list can only shrink; a failure is expected only when
  // listed and `may_be_expected`. Returns whether the case passed.
  bool add(const std::string& key, const std::string& diff, bool may_be_expected = true) {
    ++total;
    const bool listed = allowed_.count(key) != 0;
    if (diff.empty()) {
      ++passed;
      EXPECT_FALSE(listed) << "listed as an expected failure but passes: " << key;
      return true;
    }
    if (listed && may_be_expected) {
      ++expected;
    } else {
      ADD_FAILURE() << key << ": " << diff;
    }
    return false;
  }

  int total = 0;
  int passed = 0;
  int expected = 0;

 private:
  std::set<std::string> allowed_;
};

}  // namespace tovra::url::test
