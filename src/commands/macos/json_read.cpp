/*
 * Turns script output into a JSON value and reads typed fields from it, with failures returned as
 * message strings. The library's parser walks the text and calls Reader for each token; Reader
 * builds the tree and stops the parse by returning false with its error set. The field readers
 * then look up one key each and name the missing key or the wrong type. They share the wording of
 * describe, which callers also use for a wrong top-level value.
 */
#include "commands/macos/json_read.hpp"

#include <vector>

#include <fmt/format.h>

namespace app_lib::commands::macos::json_read {
namespace {

using runtime::Json;

// Builds the value like the library's own reader, but fails on a repeated key,
// which the library would silently keep the last of, and on nesting past the
// limit for outside JSON, before the level past it is built.
class Reader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Holds a partial tree after a failed parse, so it may be taken only when the parse reported
  // success.
  Json root;
  std::string error;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(Json(value)); }
  bool string(string_t& value) { return put(Json(std::move(value))); }
  bool binary(binary_t&) {
    error = "binary values are not JSON text";
    return false;
  }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& key) {
    // An earlier key is in the object by now because its value was placed before this key is read.
    // In {"a":1,"a":2} the second "a" finds the 1 and fails; the same key in a nested object is
    // looked up in that object alone and passes.
    if (stack_.back()->contains(key)) {
      error = fmt::format("duplicate field `{}`", key);
      return false;
    }
    // Kept until the value arrives in the next call, since the parser reports key and value apart.
    keys_.back() = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

 private:
  // Puts a value where the parse stands: at the root when no container is open, at the end of an
  // open array, or under the pending key of an open object. The returned address lets open()
  // descend into the stored value rather than into a copy.
  Json* place(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[keys_.back()];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json value) {
    // Tested before the push: with a limit of N, the Nth nested container still opens and the one
    // after it fails.
    if (stack_.size() >= runtime::kMaxJsonDepth) {
      error = runtime::too_deep_reason();
      return false;
    }
    stack_.push_back(place(std::move(value)));
    // Arrays get an entry too, though they have no keys, so that both stacks keep the same height
    // and close() can pop them together.
    keys_.emplace_back();
    return true;
  }
  bool close() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }

  // The open containers from the outermost to the current one, as pointers into the tree under
  // root. A parent array may move its elements when it grows, but it grows only after the child
  // has been closed and its pointer popped, so no pointer here goes stale.
  std::vector<Json*> stack_;
  std::vector<std::string> keys_;
};

std::string missing(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string wrong(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // Signed and unsigned numbers share one wording, as the difference is only in how the
      // library stores them.
      return fmt::format("integer `{}`", runtime::to_text(value));
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", runtime::to_text(value));
    case Json::value_t::string:
      return fmt::format("string {}", runtime::to_text(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::expected<Json, std::string> parse(std::string_view text) {
  Reader reader;
  bool ok = false;
  try {
    // The library's default is strict: text left over after the first value, as in "{} x", fails
    // the parse.
    ok = Json::sax_parse(text, &reader);
  } catch (const std::exception& e) {  // the reader itself running out of memory, say
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) {
    return std::unexpected(reader.error.empty() ? std::string("invalid JSON") : reader.error);
  }
  return std::move(reader.root);
}

std::expected<std::string, std::string> text_field(const Json& object, std::string_view key) {
  // On a value that is not an object, find returns end(), so the result is a missing field and not
  // an exception.
  auto it = object.find(std::string(key));
  if (it == object.end()) return std::unexpected(missing(key));
  if (!it->is_string()) return std::unexpected(wrong(*it, "a string"));
  return it->get<std::string>();
}

std::expected<bool, std::string> bool_field(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end()) return std::unexpected(missing(key));
  if (!it->is_boolean()) return std::unexpected(wrong(*it, "a boolean"));
  return it->get<bool>();
}

std::expected<std::optional<double>, std::string> optional_number_field(const Json& object,
                                                                        std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return std::optional<double>();
  if (!it->is_number()) return std::unexpected(wrong(*it, "f64"));
  return std::optional<double>(it->get<double>());
}

}  // namespace app_lib::commands::macos::json_read
