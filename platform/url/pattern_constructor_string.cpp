/*
 * Splits a constructor string into the text of its components with a state machine over tokens.
 * While run() cannot tell which component it is in, it scans ahead, then rewinds to where the
 * component began and reads the same tokens again under the new state. On a delimiter,
 * change_state() stores the text since component_start_ under the old state and moves on. The
 * states share token_index_, component_start_ and token_increment_, which have to stay in step.
 * Only the protocol is compiled here, because whether it matches a special scheme affects how the
 * rest is split.
 */
#include "url/pattern_constructor_string.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "url/pattern_component.h"
#include "url/pattern_tokenizer.h"

namespace tovra::url::detail {

namespace {

// URL Pattern Standard, #constructor-string-parser-state
enum class CState : std::uint8_t {
  Init,
  Protocol,
  // Past the protocol, but it is still open whether a username or the host comes first. Like Init
  // and Done, this state has no text of its own to store.
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  // Call once per object: the result is moved out, and the indexes and state keep their end
  // values.
  Result<UrlPatternInit> run() {
    auto tokens = tokenize(input_, TokenizePolicy::Lenient);
    if (!tokens) return Failure{tokens.error()};
    tokens_ = std::move(*tokens);
    while (token_index_ < tokens_.size()) {
      // change_state() and rewind() set this to 0, because they have already placed token_index_
      // on the token to read next.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        // No ':' ended a protocol, so the first token decides: "#" starts a hash, "?" a search,
        // and anything else a pathname, which keeps that token.
        if (state_ == CState::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else {
            change_state(CState::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == CState::Authority) {
          rewind_and_set_state(CState::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        // Stores the last component, which has no delimiter after it.
        change_state(CState::Done, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::Open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      // Delimiters inside a group belong to the group, so the ':' in "{a:b}" ends no component.
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case CState::Init:
          if (is_non_special_pattern_char(token_index_, ":"))
            rewind_and_set_state(CState::Protocol);
          break;
        case CState::Protocol:
          if (is_non_special_pattern_char(token_index_, ":")) {
            // Must come before change_state(), which moves the indexes that mark out the protocol
            // text.
            if (auto st = compute_protocol_matches_special_scheme(); !st)
              return Failure{st.error()};
            CState next_state = CState::Pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = CState::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = CState::Authority;
            }
            change_state(next_state, skip);
          }
          break;
        case CState::Authority:
          // The "@" shows that the text scanned so far holds a username, so it is read again to
          // look for a password.
          if (is_non_special_pattern_char(token_index_, "@")) {
            rewind_and_set_state(CState::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(CState::Hostname);
          }
          break;
        case CState::Username:
          if (is_non_special_pattern_char(token_index_, ":")) {
            change_state(CState::Password, 1);
          } else if (is_non_special_pattern_char(token_index_, "@")) {
            change_state(CState::Hostname, 1);
          }
          break;
        case CState::Password:
          if (is_non_special_pattern_char(token_index_, "@")) change_state(CState::Hostname, 1);
          break;
        case CState::Hostname:
          // Colons inside brackets are part of an address: in "[::1]:80" only the last one starts
          // the port.
          if (is_non_special_pattern_char(token_index_, "[")) {
            ++ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, "]")) {
            --ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
            change_state(CState::Port, 1);
          } else if (is_pathname_start()) {
            change_state(CState::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          }
          break;
        case CState::Port:
          if (is_pathname_start()) {
            change_state(CState::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          }
          break;
        case CState::Pathname:
          if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          }
          break;
        case CState::Search:
          if (is_hash_prefix()) change_state(CState::Hash, 1);
          break;
        case CState::Hash:
        case CState::Done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A host without a port gets an explicit empty port, not an unset one.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  // Null for Init, Authority and Done, which change_state() has to rule out before it dereferences
  // the result.
  std::optional<std::string>* member(CState s) {
    switch (s) {
      case CState::Protocol:
        return &result_.protocol;
      case CState::Username:
        return &result_.username;
      case CState::Password:
        return &result_.password;
      case CState::Hostname:
        return &result_.hostname;
      case CState::Port:
        return &result_.port;
      case CState::Pathname:
        return &result_.pathname;
      case CState::Search:
        return &result_.search;
      case CState::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(CState new_state, std::size_t skip) {
    if (state_ != CState::Init && state_ != CState::Authority && state_ != CState::Done) {
      *member(state_) = make_component_string();
    }
    if (state_ != CState::Init && new_state != CState::Done) {
      const bool before_host = state_ == CState::Protocol || state_ == CState::Authority ||
                               state_ == CState::Username || state_ == CState::Password;
      const bool host_or_port = state_ == CState::Hostname || state_ == CState::Port;
      if (before_host &&
          (new_state == CState::Port || new_state == CState::Pathname ||
           new_state == CState::Search || new_state == CState::Hash) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if ((before_host || host_or_port) &&
          (new_state == CState::Search || new_state == CState::Hash) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_host || host_or_port || state_ == CState::Pathname) &&
          new_state == CState::Hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // Unlike change_state(), this stores nothing and keeps component_start_, so the same text is
  // read again.
  void rewind_and_set_state(CState s) {
    rewind();
    state_ = s;
  }
  // Lookahead past the end gives the last token. tokens_ is not empty here, as run() enters its
  // loop only with a token to read.
  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();
  }
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& t = safe_token(index);
    if (t.value != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar ||
           t.type == TokenType::InvalidChar;
  }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  // An unescaped "?" can also be a modifier. After a name, a regexp, a group or an asterisk it
  // makes that part optional, as in "/:id?"; elsewhere, as in "/a?q", it starts the search.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = token.index;
    return std::string(input_.substr(start, end - start));
  }
  Status compute_protocol_matches_special_scheme() {
    auto c = compile_component(make_component_string(), encode_protocol, kDefaultOptions);
    if (!c) return Failure{c.error()};
    if (protocol_component_matches_special_scheme(*c)) protocol_matches_special_scheme_ = true;
    return {};
  }

  // A view, so the caller's text has to outlive the parser.
  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  CState state_ = CState::Init;
};

}  // namespace

// URL Pattern Standard, #parse-a-constructor-string
Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).run();
}

}  // namespace tovra::url::detail
