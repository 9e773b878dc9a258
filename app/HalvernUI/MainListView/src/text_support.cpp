#include "text_support.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace halvern_ui::mainlist_detail {

std::string lowerCased(std::string_view utf8) {
  bool ascii = true;
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out;
  if (ascii) {
    // The common case needs no ICU: ASCII lower-cases alike in every locale but Turkish
    // and Azeri, where "I" becomes dotless.
    static const bool turkic = [] {
      const std::string language = icu::Locale::getDefault().getLanguage();
      return language == "tr" || language == "az";
    }();
    if (!turkic) {
      out.assign(utf8);
      for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return out;
    }
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getDefault());
  text.toUTF8String(out);
  return out;
}

}  // namespace halvern_ui::mainlist_detail
