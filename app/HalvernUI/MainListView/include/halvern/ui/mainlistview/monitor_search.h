// halvern/ui/mainlistview/monitor_search.h
//
// The monitor's search language: blank-separated tokens, each a regular expression
// between slashes (/chrom(e|ium)/i), a numeric comparison (cpu>50, mem>=2GB, pid=412), a
// field match (user:root, origin:cli) or plain text; an entity passes when every token
// matches it. Reentrant: the grouping filters off the main thread.
//
//   halvern_ui::EntitySearchCache cache;   // one per caller; texts per (sequence, entity)
//   auto kept = halvern_ui::filterEntities(snapshot.entities, "cpu>5 chrome",
//                                          {.cache = &cache, .sequence = snapshot.sequence});
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/mainlistview/process_origin.h"

namespace halvern_ui {

// What the text rules search of one entity: its lower-cased haystacks and its origin.
struct EntitySearchText {
  std::vector<std::string> haystacks;
  ProcessOriginSummary origin;
};
[[nodiscard]] EntitySearchText entitySearchText(const halvern_bindings::EntitySnapshot& entity,
                                                const ProcessOriginClassifier& classifier = standardProcessOriginClassifier());
[[nodiscard]] std::vector<std::string> entityTextHaystacks(
    const halvern_bindings::EntitySnapshot& entity,
    const ProcessOriginClassifier& classifier = standardProcessOriginClassifier());

// Texts built once per (snapshot sequence, entity id); a new sequence drops the older
// ones. One thread at a time. An id that repeats within a snapshot shares its first
// entity's texts.
class EntitySearchCache {
 public:
  explicit EntitySearchCache(const ProcessOriginClassifier& classifier = standardProcessOriginClassifier())
      : classifier_(&classifier) {}
  const EntitySearchText& texts(std::uint64_t sequence, const halvern_bindings::EntitySnapshot& entity);
  [[nodiscard]] const ProcessOriginClassifier& classifier() const { return *classifier_; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  const ProcessOriginClassifier* classifier_;
  std::uint64_t sequence_ = 0;
  std::unordered_map<std::string, EntitySearchText> entries_;
};

// The entity a predicate is asked about, with its texts made on first use.
class SearchSubject {
 public:
  SearchSubject(const halvern_bindings::EntitySnapshot& entity, const ProcessOriginClassifier& classifier,
                EntitySearchCache* cache = nullptr, std::uint64_t sequence = 0)
      : entity_(entity), classifier_(classifier), cache_(cache), sequence_(sequence) {}
  [[nodiscard]] const halvern_bindings::EntitySnapshot& entity() const { return entity_; }
  [[nodiscard]] const EntitySearchText& text() const;

 private:
  const halvern_bindings::EntitySnapshot& entity_;
  const ProcessOriginClassifier& classifier_;
  EntitySearchCache* cache_;
  std::uint64_t sequence_;
  mutable std::optional<EntitySearchText> own_;
  mutable const EntitySearchText* text_ = nullptr;
};

using SearchPredicate = std::function<bool(const SearchSubject&)>;

[[nodiscard]] std::vector<std::string> tokenizeSearchQuery(std::string_view query);
// A token with the column of its first character (user-perceived characters, from 1).
struct PlacedSearchToken {
  std::string text;
  std::size_t column = 1;
};
[[nodiscard]] std::vector<PlacedSearchToken> tokenizeSearchQueryPlaced(std::string_view query);
[[nodiscard]] SearchPredicate searchPredicate(std::string_view token);
[[nodiscard]] std::vector<SearchPredicate> parseSearchQuery(std::string_view query);
[[nodiscard]] std::optional<SearchPredicate> parseNumericToken(std::string_view token);
[[nodiscard]] std::optional<double> parseNumericValue(std::string_view text, std::string_view field);
[[nodiscard]] std::optional<SearchPredicate> textFieldPredicate(std::string_view field, std::string_view value);
[[nodiscard]] bool entityMatchesSubstring(const SearchSubject& subject, std::string_view needle);
[[nodiscard]] std::string normalizedProcessOriginSearchValue(std::string_view value);
[[nodiscard]] bool processOriginMatchesSearch(const ProcessOriginSummary& summary, std::string_view value);

// Limits of one regular-expression match: a match that runs out of either finds nothing.
inline constexpr std::int32_t kSearchRegexTimeLimit = 10;           // ICU's units, about milliseconds
inline constexpr std::int32_t kSearchRegexStackLimit = 256 * 1024;  // bytes

// Why a query cannot be read, and where: a comparison of a numeric field with a value that
// is no number (cpu>abc, cpu>, pid=-5), a comparison with a number of a field that does
// not exist (gpu>50), or a regular expression that does not compile (/[/). Field matches
// of unknown names stay text (localhost:8080, postgres:15), as does everything else.
//
//   auto error = halvern_ui::searchQueryError("cpu>fast");
//   error->message;   // "Not a number: “fast” at column 5"
struct SearchQueryError {
  std::string message;
  std::size_t column = 1;  // user-perceived characters of the query, from 1
  friend bool operator==(const SearchQueryError&, const SearchQueryError&) = default;
};
[[nodiscard]] std::optional<SearchQueryError> searchQueryError(std::string_view query);

struct SearchOptions {
  const ProcessOriginClassifier* classifier = nullptr;  // the cache's, or the standard one
  EntitySearchCache* cache = nullptr;
  std::uint64_t sequence = 0;
};
// The entities passing every token, in input order; all of them for a query of no token.
[[nodiscard]] std::vector<halvern_bindings::EntitySnapshot> filterEntities(
    std::span<const halvern_bindings::EntitySnapshot> entities, std::string_view query, const SearchOptions& options = {});

}  // namespace halvern_ui
