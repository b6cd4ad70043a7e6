#include "dictation/engines/join_transcript.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace dictation {

namespace {

using TextPtr = std::unique_ptr<UText, decltype(&utext_close)>;

// The UTF-8 bytes seen in place, without a copy: transcripts only grow.
TextPtr openUtf8(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UText* opened =
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) opened = nullptr;
  return TextPtr(opened, &utext_close);
}

bool isWhiteSpace(UChar32 codePoint) {
  return codePoint >= 0 && u_hasBinaryProperty(codePoint, UCHAR_WHITE_SPACE);
}

// The first character of a text begins with its first code point.
UChar32 firstCharacterStart(const std::string& text) {
  const auto opened = openUtf8(text);
  return opened ? utext_char32At(opened.get(), 0) : U_SENTINEL;
}

// The first code point of the last extended grapheme cluster of a non-empty text.
UChar32 lastCharacterStart(const std::string& text) {
  const auto opened = openUtf8(text);
  if (!opened) return U_SENTINEL;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status)) characters->setText(opened.get(), status);
  if (U_SUCCESS(status)) {
    characters->last();
    const std::int32_t start = characters->previous();
    if (start != icu::BreakIterator::DONE) return utext_char32At(opened.get(), start);
  }
  // Without cluster boundaries, the last code point is the closest answer.
  return utext_previous32From(opened.get(), static_cast<std::int64_t>(text.size()));
}

}  // namespace

std::string joinTranscript(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  if (isWhiteSpace(lastCharacterStart(first)) || isWhiteSpace(firstCharacterStart(second))) {
    return first + second;
  }
  return first + " " + second;
}

}  // namespace dictation
