/*
 * Parses JSON text into a Json document while capping how deeply arrays and objects may nest. The
 * nlohmann parser reports events to a handler, which counts open containers and passes accepted
 * events on to a DOM builder. The first refused event ends the parse, and the message the handler
 * stored becomes the returned error.
 */
#include "halvern/model/json_parse.h"

#include <fmt/format.h>

namespace halvern_model {

namespace {

// The DOM builder with a nesting count in front of it; refusing an opening bracket
// stops the parse at once.
class DepthLimitedSax {
 public:
  // With exceptions off, the builder signals failure by returning false. It fills out in place, so
  // out must outlive this object.
  DepthLimitedSax(Json& out, std::size_t max_depth) : dom_(out, false), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const std::string& text) {
    return dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool key(Json::string_t& value) { return dom_.key(value); }
  bool start_object(std::size_t elements) { return open() && dom_.start_object(elements); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) { return open() && dom_.start_array(elements); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // Tests before counting: with a limit of 2, `[[1]]` passes and a third nested bracket is
  // refused. A limit of 0 still admits a bare scalar.
  bool open() {
    if (depth_ == max_depth_) {
      error_ = fmt::format("nesting deeper than {} levels", max_depth_);
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_json_limited(std::string_view text, std::size_t max_depth) {
  Json out;
  DepthLimitedSax sax(out, max_depth);
  // The final true makes leftover text after the document an error.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true);
  if (!ok) {
    if (sax.error().empty()) return std::unexpected(std::string("invalid JSON"));
    return std::unexpected(sax.error());
  }
  return out;
}

}  // namespace halvern_model
