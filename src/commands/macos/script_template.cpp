/*
 * Puts outside text into script sources without letting it end the string literal it stands in. A
 * caller first passes the text through escape_for_literal for the script's language and then gives
 * the result to fill, which inserts values as they are. Leaving out the first step would let a
 * quote in the text close the literal.
 */
#include "commands/macos/script_template.hpp"

#include <fmt/format.h>

#include "runtime/utf8.hpp"

namespace app_lib::commands::macos::script_template {

std::string escape_for_literal(std::string_view text, Literal literal) {
  // Escaping works on whole characters: a broken sequence must not swallow a quote after it.
  const std::string valid = runtime::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size() + 8);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass
    // the control character test below.
    const auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out +=
          literal == Literal::swift ? fmt::format("\\u{{{:x}}}", c) : fmt::format("\\u{:04x}", c);
      continue;
    }
    // U+2028 and U+2029 end a line inside a string literal in older script engines.
    if (literal == Literal::javascript && c == 0xe2 && i + 2 < valid.size() &&
        static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(valid[i + 2]) & 0xfe) == 0xa8) {
      // The two characters are the bytes e2 80 a8 and e2 80 a9; the mask 0xfe matches both last
      // bytes and this line tells them apart.
      out += static_cast<unsigned char>(valid[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string fill(std::string_view script, std::initializer_list<Fill> fills) {
  std::string out;
  out.reserve(script.size());
  std::size_t i = 0;
  while (i < script.size()) {
    const Fill* hit = nullptr;
    if (script.compare(i, 2, "__") == 0) {
      for (const auto& f : fills) {
        // An empty placeholder would match without moving i, and the loop would not end.
        if (!f.placeholder.empty() && script.substr(i).starts_with(f.placeholder)) {
          // The first match in list order wins, so a placeholder that begins with another must be
          // listed before it.
          hit = &f;
          break;
        }
      }
    }
    if (hit != nullptr) {
      out += hit->value;
      // Moves past the placeholder in the script; the inserted value is in `out` and is not
      // scanned.
      i += hit->placeholder.size();
    } else {
      out += script[i++];
    }
  }
  return out;
}

}  // namespace app_lib::commands::macos::script_template
