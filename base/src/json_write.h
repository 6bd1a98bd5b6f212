#pragma once
// Compact JSON text: no blanks or newlines, members in the order they are written, strings
// escaped as JSON requires (quote, backslash and control characters; every other character,
// including non-ASCII, is written as it is).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Which control characters append_json_string writes with a two-character escape: the five JSON
// has (\b \f \n \r \t), or only tab, newline and carriage return, as the query language's
// literal texts do. The others are written \u00XX; either way the text is valid JSON.
enum class ShortEscapes { all, tab_newline_return };

// Appends `text` as a quoted JSON string: quote and backslash escaped, control characters as
// `short_escapes` says.
void append_json_string(std::string& out, std::string_view text,
                        ShortEscapes short_escapes = ShortEscapes::all);

// Appends the shortest decimal text that reads back as `value`, always with a fraction or an
// exponent ("1.0", "2.5", "1e+20"). JSON has no NaN or infinity: those are written as null.
void append_json_double(std::string& out, double value);

// Writes one JSON value into a string, inserting the commas and colons itself. The caller calls
// key() before every member value of an object and balances begin/end calls.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  void int64(std::int64_t value);
  void uint64(std::uint64_t value);
  void number(double value);
  void boolean(bool value);
  void null();
  // Writes `json`, the text of one complete JSON value, as the next value.
  void raw_value(std::string_view json);

 private:
  void before_value();

  std::string& out_;
  std::vector<bool> has_items_;  // one flag per open container
  bool after_key_ = false;
};

}  // namespace base
