#include "shell/bridge/ipc.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace tovra::shell {

namespace {

// Keeps every container nested up to kIpcMaxDepth deep and drops deeper ones, noting that it
// did. The parser itself works with a heap stack, not recursion, so a message of any depth is
// read through; dropping keeps the parsed value shallow.
Json parse_shallow(std::string_view text, bool& too_deep) {
  auto limit = [&too_deep](int depth, Json::parse_event_t event, Json& /*parsed*/) {
    // depth counts the containers around the one starting, so the message object is at 0.
    const bool starts =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (starts && depth >= kIpcMaxDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  return Json::parse(text, limit, /*allow_exceptions=*/false);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of a \uXXXX escape at text[at], if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

// The text with every escaped lone surrogate (half of a UTF-16 pair, which no Unicode text
// holds) replaced by U+FFFD, or nothing when it has none. A page's JSON.stringify writes
// such halves of a string as escapes, and the parser refuses them.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    auto unit = escaped_unit(text, i);
    if (!unit) {
      ++i;  // an escape of one character, such as \\ or \"
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      auto next = escaped_unit(text, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
    } else if (*unit < 0xDC00 || *unit > 0xDFFF) {
      i += 5;
      continue;
    }
    out.append(text.substr(copied, i - copied)).append("\\ufffd");
    copied = i + 6;
    replaced = true;
    i += 5;
  }
  if (!replaced) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

constexpr std::string_view kLoneSurrogateText =
    "invalid IPC message: a text holds a lone surrogate (half of a UTF-16 pair), which is no "
    "Unicode character";

// The reader of a message's header: positions in the text, never a copy of it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Given the opening quote at text[at], the index just past the closing one; npos when the
// text ends first.
std::size_t skip_string(std::string_view text, std::size_t at) {
  for (std::size_t from = at + 1; from < text.size();) {
    const std::size_t quote = text.find('"', from);
    if (quote == std::string_view::npos) return std::string_view::npos;
    // A quote is escaped when an odd number of backslashes stands before it.
    std::size_t slashes = 0;
    while (quote - slashes > at + 1 && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
  return std::string_view::npos;
}

// The index just past the value that starts at text[at]; npos when the text ends first. Only
// strings and the nesting of brackets are followed: the full parse checks the grammar.
std::size_t skip_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] != '{' && text[at] != '[') {
    return text.find_first_of(",}] \t\n\r", at);  // a number or a literal
  }
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = skip_string(text, at);
      if (at == std::string_view::npos) return at;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return at + 1;
    }
    ++at;
  }
  return std::string_view::npos;
}

enum class HeaderKey { Id, Cmd, Other };

// Which of the header's keys a key token (quotes included) names once its escapes are read.
// An escape takes at most six characters, so a longer token names neither.
HeaderKey header_key(std::string_view token) {
  if (token == R"("id")") return HeaderKey::Id;
  if (token == R"("cmd")") return HeaderKey::Cmd;
  if (token.size() > 2 + 3 * 6 || token.find('\\') == std::string_view::npos) {
    return HeaderKey::Other;
  }
  const Json key = Json::parse(token, nullptr, /*allow_exceptions=*/false);
  if (key == "id") return HeaderKey::Id;
  if (key == "cmd") return HeaderKey::Cmd;
  return HeaderKey::Other;
}

struct HeaderScan {
  std::optional<Json> id;
  std::optional<std::string_view> cmd;  // the value's token
  bool object = false;                  // the text is an object as far as it was read
  bool twice = false;                   // "id" or "cmd" came more than once
};

// Reads the top-level members of the object in text. With stop_at_id, stops as soon as the id
// is read (the rest of the text is not looked at).
HeaderScan scan_header(std::string_view text, bool stop_at_id) {
  HeaderScan scan;
  std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return scan;
  at = skip_space(text, at + 1);
  if (at < text.size() && text[at] == '}') {
    scan.object = skip_space(text, at + 1) == text.size();
    return scan;
  }
  while (at < text.size() && text[at] == '"') {
    const std::size_t key_end = skip_string(text, at);
    if (key_end == std::string_view::npos) return scan;
    const HeaderKey key = header_key(text.substr(at, key_end - at));
    at = skip_space(text, key_end);
    if (at >= text.size() || text[at] != ':') return scan;
    const std::size_t value = skip_space(text, at + 1);
    const std::size_t value_end = skip_value(text, value);
    if (value_end == std::string_view::npos) return scan;
    const std::string_view token = text.substr(value, value_end - value);
    if (key == HeaderKey::Id) {
      scan.twice = scan.twice || scan.id.has_value();
      scan.id = Json::parse(token, nullptr, /*allow_exceptions=*/false);
      if (stop_at_id) {
        scan.object = true;
        return scan;
      }
    } else if (key == HeaderKey::Cmd) {
      scan.twice = scan.twice || scan.cmd.has_value();
      scan.cmd = token;
    }
    at = skip_space(text, value_end);
    if (at < text.size() && text[at] == ',') {
      at = skip_space(text, at + 1);
      continue;
    }
    scan.object = at < text.size() && text[at] == '}' && skip_space(text, at + 1) == text.size();
    return scan;
  }
  return scan;
}

// The call id of a message, or null, read from its start only: for refusing a message too
// long to read.
Json id_near_start(std::string_view text) {
  constexpr std::size_t kLookedAt = 4096;
  const HeaderScan scan = scan_header(text.substr(0, kLookedAt), /*stop_at_id=*/true);
  if (scan.id && scan.id->is_number()) return *scan.id;
  return nullptr;
}

std::optional<IpcRefusal> too_long(std::string_view text) {
  if (text.size() <= kIpcMaxBytes) return std::nullopt;
  return IpcRefusal{id_near_start(text),
                    "invalid IPC message: longer than " + std::to_string(kIpcMaxBytes) + " bytes"};
}

}  // namespace

std::variant<IpcHeader, IpcRefusal> read_ipc_header(std::string_view caller_url,
                                                    std::string_view text) {
  if (caller_url.empty()) return IpcRefusal{nullptr, "invalid IPC message: no caller URL"};
  if (auto refusal = too_long(text)) return *refusal;
  const HeaderScan scan = scan_header(text, /*stop_at_id=*/false);
  if (!scan.object) return IpcRefusal{nullptr, "invalid IPC message: not a JSON object"};
  if (scan.twice)
    return IpcRefusal{nullptr, "invalid IPC message: a call id or command named twice"};
  if (!scan.id || !scan.id->is_number())
    return IpcRefusal{nullptr, "invalid IPC message: no call id"};
  Json cmd = scan.cmd ? Json::parse(*scan.cmd, nullptr, /*allow_exceptions=*/false) : Json();
  if (cmd.is_discarded() && without_lone_surrogates(*scan.cmd)) {
    return IpcRefusal{*scan.id, std::string(kLoneSurrogateText)};
  }
  if (!cmd.is_string()) return IpcRefusal{*scan.id, "invalid IPC message: no command name"};
  return IpcHeader{*scan.id, std::move(cmd.get_ref<std::string&>())};
}

std::variant<IpcCall, IpcRefusal> parse_ipc_message(std::string_view caller_url,
                                                    std::string_view text) {
  if (caller_url.empty()) return IpcRefusal{nullptr, "invalid IPC message: no caller URL"};
  if (auto refusal = too_long(text)) return *refusal;
  bool too_deep = false;
  Json msg = parse_shallow(text, too_deep);
  if (msg.is_discarded()) {
    // A lone surrogate in a text: read the message once more without them, only to answer
    // the call it names.
    if (auto repaired = without_lone_surrogates(text)) {
      bool repaired_too_deep = false;
      Json read = parse_shallow(*repaired, repaired_too_deep);
      auto id = read.is_object() ? read.find("id") : read.end();
      if (read.is_object() && id != read.end() && id->is_number()) {
        return IpcRefusal{*id, std::string(kLoneSurrogateText)};
      }
    }
  }
  if (!msg.is_object()) return IpcRefusal{nullptr, "invalid IPC message: not a JSON object"};
  auto id = msg.find("id");
  if (id == msg.end() || !id->is_number())
    return IpcRefusal{nullptr, "invalid IPC message: no call id"};
  // From here on the refusal names the call, so the page's promise is settled.
  auto refuse = [&id](std::string message) { return IpcRefusal{*id, std::move(message)}; };
  if (too_deep) {
    return refuse("invalid IPC message: nested more than " + std::to_string(kIpcMaxDepth) +
                  " levels deep");
  }
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return refuse("invalid IPC message: no command name");
  IpcCall call;
  call.cmd = std::move(cmd->get_ref<std::string&>());
  call.id = *id;
  call.url = std::string(caller_url);
  auto args = msg.find("args");
  auto bytes = msg.find("bytes");
  if (bytes != msg.end()) {
    if (args != msg.end()) return refuse("invalid IPC message: both arguments and bytes");
    if (!bytes->is_string()) return refuse("invalid IPC message: bytes are not base64 text");
    auto decoded = decode_base64(bytes->get_ref<const std::string&>());
    if (!decoded) return refuse("invalid IPC message: bytes are not base64 text");
    call.body = std::move(*decoded);
  } else if (args != msg.end()) {
    call.body = std::move(*args);  // moved, not copied: no walk over the value at all
  } else {
    call.body = Json::object();
  }
  return call;
}

namespace {

// A list of byte values, written out without a JSON value per byte: 16 MiB of pixels would
// take a quarter of a gigabyte as one.
std::string byte_list_text(const Json::binary_t& bytes) {
  std::string text;
  text.reserve(bytes.size() * 4 + 2);
  text += '[';
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += ',';
    std::uint8_t byte = bytes[i];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + byte % 10);
      byte = static_cast<std::uint8_t>(byte / 10);
    } while (byte != 0);
    while (n > 0) text += digits[--n];
  }
  text += ']';
  return text;
}

}  // namespace

std::string ipc_reply_text(const Json& id, bool ok, const Json& value) {
  if (value.is_binary()) {
    // The keys in the order the object below writes them.
    return R"({"id":)" + id.dump() + R"(,"ok":)" + (ok ? "true" : "false") + R"(,"value":)" +
           byte_list_text(value.get_binary()) + "}";
  }
  Json reply = Json::object();
  reply["id"] = id;
  reply["ok"] = ok;
  reply["value"] = value;
  // Replace invalid UTF-8 rather than throw: a command's text must not end the process.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

IpcReply ipc_reply(const Json& id, bool ok, const Json& value, bool bytes_apart) {
  if (bytes_apart && value.is_binary()) {
    return {id, ipc_reply_text(id, ok, nullptr), value.get_binary()};
  }
  return {id, ipc_reply_text(id, ok, value), std::nullopt};
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  static constexpr std::array<std::int8_t, 256> kTable = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
      t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        // Padding only at the end of the last group, at most two characters.
        if (!last || j < 2) return std::nullopt;
        ++pad;
        group <<= 6;
        continue;
      }
      if (pad > 0) return std::nullopt;
      std::int8_t v = kTable[static_cast<unsigned char>(c)];
      if (v < 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace tovra::shell
