// The monitor's search language: tokens, their predicates and the filter.
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "halvern/ui/mainlistview/monitor_search.h"
#include "text_support.h"

namespace halvern_ui {

using halvern_bindings::EntitySnapshot;
using mainlist_detail::contains;
using mainlist_detail::lowerCased;

namespace {

// Puts the parts into one haystack with single spaces between them. A regular expression
// containing a space can therefore match across two neighbouring parts.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

// Only the text is lower-cased here. The needle must already be lower case, or it can never match.
bool containsLowered(std::string_view text, std::string_view needle) { return contains(lowerCased(text), needle); }

// The regular expression of one token, compiled once; matching runs under ICU's time and
// stack limits, and a match that runs out of either finds nothing.
class RegexRule {
 public:
  // Returns null when the pattern does not compile or the limits cannot be set. regexPredicate
  // then gives up the token, and searchPredicate goes on to read it as something else.
  static std::shared_ptr<RegexRule> compile(std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(text, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    if (U_FAILURE(status) || !matcher) return nullptr;
    matcher->setTimeLimit(kSearchRegexTimeLimit, status);
    matcher->setStackLimit(kSearchRegexStackLimit, status);
    if (U_FAILURE(status)) return nullptr;
    auto rule = std::make_shared<RegexRule>();
    rule->pattern_ = std::move(compiled);
    rule->matcher_ = std::move(matcher);
    return rule;
  }

  // Not const, because the search moves the state of the one matcher. Copies of a predicate share
  // that matcher through the shared_ptr, so they must not run on two threads at once.
  bool findsIn(std::string_view haystack) {
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the UTF-8 bytes in place, without converting the haystack to UTF-16 first.
    // The bytes must therefore stay alive and unchanged until the search is over.
    UText* text = utext_openUTF8(nullptr, haystack.data(), static_cast<int64_t>(haystack.size()), &status);
    if (U_FAILURE(status)) return false;
    matcher_->reset(text);
    const bool found = matcher_->find(status);
    matcher_->reset(icu::UnicodeString());
    utext_close(text);
    return found && U_SUCCESS(status);
  }

 private:
  // The matcher works on this pattern, so the pattern has to outlive it. Members are destroyed in
  // reverse order of declaration, which makes the matcher go first; keep this order.
  std::unique_ptr<icu::RegexPattern> pattern_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

// Accepts "/pattern/flags", where the last slash closes the pattern. A lone "/", an unclosed
// "/abc" and an empty "//" are not regular expressions. tokenError repeats these conditions and
// has to stay in step with them.
std::optional<SearchPredicate> regexPredicate(std::string_view token) {
  if (token.size() < 2 || token.front() != '/') return std::nullopt;
  const auto last = token.rfind('/');
  if (last == 0) return std::nullopt;
  const std::string_view pattern = token.substr(1, last - 1);
  if (pattern.empty()) return std::nullopt;
  // Only the letter i has an effect among the flags; others are ignored. The haystacks are already
  // lower-cased, so the flag matters for patterns that contain capitals.
  const bool caseInsensitive = token.substr(last + 1).find('i') != std::string_view::npos;
  auto rule = RegexRule::compile(pattern, caseInsensitive);
  if (!rule) return std::nullopt;
  return SearchPredicate([rule](const SearchSubject& subject) {
    const auto& haystacks = subject.text().haystacks;
    return std::any_of(haystacks.begin(), haystacks.end(), [&](const std::string& h) { return rule->findsIn(h); });
  });
}

// The whole text as a C-locale number: no leading blank, every character consumed.
std::optional<double> readNumber(std::string_view text) {
  // strtod_l would skip leading white space by itself, so such text is refused beforehand.
  if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r' ||
      text.front() == '\f' || text.front() == '\v') {
    return std::nullopt;
  }
  // Created once and kept for the life of the process. With a fixed C locale the decimal separator
  // is a point, whatever locale the program runs in.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string copy(text);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, cLocale);
  // The end pointer must reach the full length, so "12x" is refused. A null byte inside the text
  // also stops the parse early and is refused the same way.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

enum class NumericField { cpu, memory, energy, wakeups, friction, processes, threads, pid };

// Compares exactly, so the name must come in lower case. Several names lead to one field: mem,
// memory and ram, or procs, processes and count.
std::optional<NumericField> numericField(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, NumericField>, 12> table{{
      {"cpu", NumericField::cpu},
      {"mem", NumericField::memory},
      {"memory", NumericField::memory},
      {"ram", NumericField::memory},
      {"energy", NumericField::energy},
      {"wakeups", NumericField::wakeups},
      {"friction", NumericField::friction},
      {"procs", NumericField::processes},
      {"processes", NumericField::processes},
      {"count", NumericField::processes},
      {"threads", NumericField::threads},
      {"pid", NumericField::pid},
  }};
  for (const auto& [key, field] : table) {
    if (key == name) return field;
  }
  return std::nullopt;
}

double numericValue(const EntitySnapshot& entity, NumericField field) {
  const auto& m = entity.metrics;
  switch (field) {
    case NumericField::cpu: return m.cpu_percent;
    case NumericField::memory: return static_cast<double>(m.memory_resident_bytes);
    case NumericField::energy: return m.energy_nj_per_s;
    case NumericField::wakeups: return m.wakeups_per_second;
    case NumericField::friction: return entity.friction.total_score;
    case NumericField::processes: return m.process_count;
    case NumericField::threads: return m.thread_count;
    // An entity can hold many process ids, so there is no single value to return.
    // parseNumericToken handles pid before it builds a predicate that calls this function.
    case NumericField::pid: break;
  }
  return 0;
}

}  // namespace

// Collects the lower-cased texts that plain words and regular expressions are matched against.
// Each text stays a separate entry, so a match cannot run from the end of one field into the start
// of the next. Absent optional values add no entry.
EntitySearchText entitySearchText(const EntitySnapshot& entity, const ProcessOriginClassifier& classifier) {
  EntitySearchText text;
  text.origin = processOrigin(processOriginSignals(entity), classifier);
  auto& out = text.haystacks;
  out.push_back(lowerCased(entity.display_name));
  out.push_back(lowerCased(joined(entity.badges)));
  out.push_back(lowerCased(joined(entity.friction.reasons)));
  for (const auto& token : text.origin.searchTokens) out.push_back(lowerCased(token));
  auto add = [&](const std::optional<std::string>& value) {
    if (value) out.push_back(lowerCased(*value));
  };
  for (const auto& component : entity.components) {
    out.push_back(lowerCased(component.title));
    out.push_back(lowerCased(component.detail));
    add(component.executable_path);
    add(component.command_line);
    add(component.cwd);
    add(component.user);
    if (const auto& context = component.adapter_context) {
      add(context->status);
      add(context->url);
      add(context->workspace_path);
      add(context->repo_root);
      add(context->image_name);
      add(context->session_id);
    }
  }
  return text;
}

std::vector<std::string> entityTextHaystacks(const EntitySnapshot& entity, const ProcessOriginClassifier& classifier) {
  return entitySearchText(entity, classifier).haystacks;
}

// Builds an entity's text at most once per sequence number. Within one sequence the id alone
// identifies the text, so changed entities need a new number or they are searched by their old
// text. A new number clears all entries, which invalidates references returned earlier.
const EntitySearchText& EntitySearchCache::texts(std::uint64_t sequence, const EntitySnapshot& entity) {
  if (sequence != sequence_) {
    entries_.clear();
    sequence_ = sequence;
  }
  auto it = entries_.find(entity.entity_id);
  if (it == entries_.end()) it = entries_.emplace(entity.entity_id, entitySearchText(entity, *classifier_)).first;
  return it->second;
}

// Built on first use, so a query made only of numeric tokens never pays for the text. With a
// cache, the cache's own classifier decides the origin and classifier_ is not used. Without one,
// text_ points at own_ inside this very object.
const EntitySearchText& SearchSubject::text() const {
  if (text_ == nullptr) {
    if (cache_ != nullptr) {
      text_ = &cache_->texts(sequence_, entity_);
    } else {
      own_ = entitySearchText(entity_, classifier_);
      text_ = &*own_;
    }
  }
  return *text_;
}

// Splits at spaces and tabs, except inside /.../, and records the column where each token starts,
// counted in graphemes from 1. The query "cpu>50 /a b/i x" gives "cpu>50" at column 1, "/a b/i" at
// 8 and "x" at 15.
std::vector<PlacedSearchToken> tokenizeSearchQueryPlaced(std::string_view query) {
  const QString text = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
  std::vector<PlacedSearchToken> tokens;
  QString current;
  std::size_t currentColumn = 1;
  std::size_t column = 0;  // of the grapheme at hand
  bool inRegex = false;
  bool inFlags = false;
  // Does nothing for an empty token, so runs of blanks and blanks at either end produce no tokens.
  auto emit = [&] {
    if (!current.isEmpty()) tokens.push_back({current.toStdString(), currentColumn});
    current.clear();
  };
  auto append = [&](const QString& grapheme) {
    // The column is taken when the first grapheme of a token arrives; later graphemes must not
    // move it.
    if (current.isEmpty()) currentColumn = column;
    current += grapheme;
  };
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = graphemes.toNextBoundary(); end != -1 && start < text.size(); end = graphemes.toNextBoundary()) {
    const QString grapheme = text.mid(start, end - start);
    start = end;
    // Counts separators too, and is raised before the grapheme is handled, so that append sees a
    // column starting at 1.
    ++column;
    if (inFlags) {
      // Letters outside the basic plane take two UTF-16 units, which have to be combined before
      // the letter test.
      const char32_t first = grapheme.at(0).isHighSurrogate() && grapheme.size() > 1
                                 ? QChar::surrogateToUcs4(grapheme.at(0), grapheme.at(1))
                                 : grapheme.at(0).unicode();
      if (QChar::isLetter(first)) {
        append(grapheme);
        continue;
      }
      // The first grapheme that is not a letter ends the flags and the token. It is not consumed
      // here but goes on to the ordinary rules below, where a blank merely causes a second, empty
      // emit.
      inFlags = false;
      emit();
    }
    if (inRegex) {
      // Blanks inside a regular expression belong to it. If no closing slash follows, the rest of
      // the query becomes one token, which regexPredicate later declines.
      append(grapheme);
      if (grapheme == u"/") {
        inRegex = false;
        inFlags = true;
      }
      continue;
    }
    if (grapheme == u" " || grapheme == u"\t") {
      emit();
    } else if (grapheme == u"/" && current.isEmpty()) {
      append(grapheme);
      inRegex = true;
    } else {
      append(grapheme);
    }
  }
  // The last token has no separator behind it and would be lost without this call.
  emit();
  return tokens;
}

std::vector<std::string> tokenizeSearchQuery(std::string_view query) {
  std::vector<std::string> tokens;
  for (auto& token : tokenizeSearchQueryPlaced(query)) tokens.push_back(std::move(token.text));
  return tokens;
}

// Reads a number with an optional size suffix, in powers of 1024: "1.5gb" gives 1610612736. The
// suffixes are accepted for every field, so "2k" is 2048 for threads as well. The field must be in
// lower case.
std::optional<double> parseNumericValue(std::string_view text, std::string_view field) {
  const std::string lowered = lowerCased(text);
  static constexpr std::array<std::pair<std::string_view, double>, 7> suffixes{{
      {"gb", 1073741824.0},
      {"g", 1073741824.0},
      {"mb", 1048576.0},
      {"m", 1048576.0},
      {"kb", 1024.0},
      {"k", 1024.0},
      {"b", 1.0},
  }};
  const std::string_view view = lowered;
  for (const auto& [suffix, multiplier] : suffixes) {
    // The text must be longer than the suffix, so "gb" alone is not a number. When the part before
    // a suffix cannot be read, the loop simply tries the next one.
    if (view.size() > suffix.size() && view.ends_with(suffix)) {
      if (const auto number = readNumber(view.substr(0, view.size() - suffix.size()))) return *number * multiplier;
    }
  }
  const auto number = readNumber(view);
  if (!number) return std::nullopt;
  // A bare number for memory means mebibytes: "mem>500" compares with 524288000 bytes. A suffix
  // returns earlier and bypasses this.
  if (field == "mem" || field == "memory" || field == "ram") return *number * 1048576.0;
  return number;
}

namespace {

// The first of the operators found anywhere in the token, in this order, and where.
std::pair<std::string_view, std::size_t> comparisonOperator(std::string_view token) {
  // The longer operators must come before the shorter ones they contain. If ">" were tried first,
  // "cpu>=50" would split into "cpu" and "=50", and the value would not parse.
  static constexpr std::array<std::string_view, 6> operators{">=", "<=", ">", "<", "==", "="};
  for (const auto candidate : operators) {
    if (const auto at = token.find(candidate); at != std::string_view::npos) return {candidate, at};
  }
  return {{}, std::string_view::npos};
}

}  // namespace

// Turns "field operator number" into a predicate, or returns nothing if any part does not fit,
// leaving the token to the other readings in searchPredicate. "cpu>=50" splits into field "cpu",
// operator ">=" and value 50.
std::optional<SearchPredicate> parseNumericToken(std::string_view token) {
  const auto [op, at] = comparisonOperator(token);
  if (op.empty()) return std::nullopt;
  const std::string fieldName = lowerCased(token.substr(0, at));
  const std::string_view valueText = token.substr(at + op.size());
  if (fieldName.empty() || valueText.empty()) return std::nullopt;
  const auto value = parseNumericValue(valueText, fieldName);
  if (!value) return std::nullopt;
  const auto field = numericField(fieldName);
  if (!field) return std::nullopt;
  if (*field == NumericField::pid) {
    // Converting a double outside the range of the target type is undefined, so the bounds come
    // before the cast. Written as a negated condition, the test also refuses NaN, for which both
    // comparisons are false. tokenError applies the same bounds.
    if (!(*value > -1.0 && *value < 4294967296.0)) return std::nullopt;
    const auto pid = static_cast<std::uint32_t>(*value);
    return SearchPredicate([pid](const SearchSubject& subject) {
      const auto& components = subject.entity().components;
      // Matches when at least one component has this process id; the operator that was typed is
      // not consulted.
      return std::any_of(components.begin(), components.end(), [&](const auto& c) { return c.process_id == pid; });
    });
  }
  enum class Op { ge, le, gt, lt, eq };
  // The operator is resolved once here, so the predicate switches on an enumerator for each entity
  // instead of comparing strings. "=" and "==" mean the same.
  const Op kind = op == ">=" ? Op::ge : op == "<=" ? Op::le : op == ">" ? Op::gt : op == "<" ? Op::lt : Op::eq;
  return SearchPredicate([kind, field = *field, target = *value](const SearchSubject& subject) {
    const double actual = numericValue(subject.entity(), field);
    switch (kind) {
      case Op::ge: return actual >= target;
      case Op::le: return actual <= target;
      case Op::gt: return actual > target;
      case Op::lt: return actual < target;
      case Op::eq: return actual == target;
    }
    return false;
  });
}

namespace {

std::size_t graphemeCount(const QString& text) {
  std::size_t count = 0;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  // The finder returns -1 when no boundary is left, which ends the loop. Empty text counts as 0.
  for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) ++count;
  return count;
}

std::size_t graphemeCount(std::string_view text) {
  return graphemeCount(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// The text as the message quotes it: at most 32 characters, then an ellipsis.
std::string inQuotes(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The limit is measured in UTF-16 units. If the cut would fall between the two halves of a
  // surrogate pair, it moves back by one, so that no half character reaches the message.
  if (shown.size() > 32) {
    qsizetype cut = 32;
    if (shown.at(cut - 1).isHighSurrogate()) --cut;
    shown = shown.left(cut) + QChar(0x2026);
  }
  return "\u201c" + shown.toStdString() + "\u201d";
}

std::string atColumn(std::size_t column) { return " at column " + std::to_string(column); }

// Where in the pattern ICU stops reading it, in characters from 0; none when it compiles.
std::optional<std::size_t> regexFailure(std::string_view pattern, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(text, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_SUCCESS(status) && compiled) return std::nullopt;
  const QString unit = QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
  // ICU counts in UTF-16 units, as QString does, so its offset can be used to cut the QString
  // directly. The clamp keeps a negative or too large offset inside the pattern.
  const qsizetype offset = std::clamp<qsizetype>(parseError.offset, 0, unit.size());
  return graphemeCount(unit.left(offset));
}

// Expects lower-cased text. Names with a colon or a dot fail, so "name:x=1" is not reported as an
// unknown field.
bool isFieldWord(std::string_view name) {
  if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Explains why a token that looks like a comparison or a regular expression cannot be read as one.
// It goes through the same steps as regexPredicate and parseNumericToken, so a change in either
// must be made here too.
std::optional<SearchQueryError> tokenError(const PlacedSearchToken& placed) {
  const std::string_view token = placed.text;
  // A regular expression, as the predicate reads one.
  if (token.size() >= 2 && token.front() == '/') {
    const auto last = token.rfind('/');
    if (last != 0 && last > 1) {
      const std::string_view pattern = token.substr(1, last - 1);
      const bool caseInsensitive = token.substr(last + 1).find('i') != std::string_view::npos;
      if (const auto offset = regexFailure(pattern, caseInsensitive)) {
        // The 1 stands for the opening slash. For a token at column 5 and an offset of 2 in the
        // pattern, the error is at column 8.
        const std::size_t column = placed.column + 1 + *offset;
        return SearchQueryError{"The regular expression " + inQuotes(pattern) + " does not compile" + atColumn(column), column};
      }
      return std::nullopt;
    }
  }
  const auto [op, at] = comparisonOperator(token);
  if (op.empty() || at == 0) return std::nullopt;
  const std::string field = lowerCased(token.substr(0, at));
  const std::string_view value = token.substr(at + op.size());
  // Points at the value rather than the token. For "cpu>abc" at column 1, the four characters of
  // "cpu>" put the value at column 5.
  const std::size_t valueColumn = placed.column + graphemeCount(token.substr(0, at + op.size()));
  const auto known = numericField(field);
  if (known) {
    if (value.empty()) {
      return SearchQueryError{"A number is missing after " + inQuotes(token) + atColumn(valueColumn), valueColumn};
    }
    const auto number = parseNumericValue(value, field);
    if (!number) return SearchQueryError{"Not a number: " + inQuotes(value) + atColumn(valueColumn), valueColumn};
    if (*known == NumericField::pid && !(*number > -1.0 && *number < 4294967296.0)) {
      return SearchQueryError{"Not a process id: " + inQuotes(value) + atColumn(valueColumn), valueColumn};
    }
    return std::nullopt;
  }
  // A word compared with a number names a field; anything else is text to look for.
  if (isFieldWord(field) && !value.empty() && parseNumericValue(value, field)) {
    return SearchQueryError{"Unknown field " + inQuotes(field) + atColumn(placed.column) +
                                "; numbers compare with cpu, mem, energy, wakeups, friction, procs, threads or pid",
                            placed.column};
  }
  return std::nullopt;
}

}  // namespace

// Reports the first faulty token only, reading from left to right. Filtering does not depend on
// it: filterEntities searches for an unreadable token as plain text.
std::optional<SearchQueryError> searchQueryError(std::string_view query) {
  for (const auto& token : tokenizeSearchQueryPlaced(query)) {
    if (auto error = tokenError(token)) return error;
  }
  return std::nullopt;
}

// Maps plurals and everyday words to the names of the origin kinds, so "daemon" becomes "service"
// and "shell" becomes "cli". Other values pass unchanged; the comparison expects lower case.
std::string normalizedProcessOriginSearchValue(std::string_view value) {
  if (value == "apps" || value == "applications" || value == "application") return "app";
  if (value == "helpers") return "helper";
  if (value == "systems") return "system";
  if (value == "services" || value == "daemons" || value == "daemon") return "service";
  if (value == "term" || value == "terminal" || value == "shell") return "cli";
  return std::string(value);
}

// The kind name must match as a whole, but a search token matches when it merely contains the
// value, so part of a word is enough there.
bool processOriginMatchesSearch(const ProcessOriginSummary& summary, std::string_view value) {
  const std::string wanted = normalizedProcessOriginSearchValue(value);
  if (wanted == processOriginKindName(summary.kind)) return true;
  return std::any_of(summary.searchTokens.begin(), summary.searchTokens.end(),
                     [&](const std::string& token) { return containsLowered(token, wanted); });
}

// Handles "field:value" tokens and returns nothing for an unknown field. Field and value must be
// lower-cased by the caller, as searchPredicate does. Optional properties that are absent do not
// match.
std::optional<SearchPredicate> textFieldPredicate(std::string_view field, std::string_view value) {
  using S = const SearchSubject&;
  // The lambdas capture this copy, because a predicate lives longer than the string_view it was
  // made from.
  std::string v(value);
  auto anyComponent = [](S subject, auto read) {
    const auto& components = subject.entity().components;
    return std::any_of(components.begin(), components.end(), read);
  };
  if (field == "name") {
    return SearchPredicate([v, anyComponent](S s) {
      return containsLowered(s.entity().display_name, v) ||
             anyComponent(s, [&](const auto& c) { return containsLowered(c.title, v); });
    });
  }
  if (field == "path") {
    return SearchPredicate([v, anyComponent](S s) {
      return (s.entity().executable_path && containsLowered(*s.entity().executable_path, v)) ||
             anyComponent(s, [&](const auto& c) { return c.executable_path && containsLowered(*c.executable_path, v); });
    });
  }
  if (field == "cmd" || field == "command") {
    return SearchPredicate([v, anyComponent](S s) {
      return anyComponent(s, [&](const auto& c) { return c.command_line && containsLowered(*c.command_line, v); });
    });
  }
  if (field == "user") {
    return SearchPredicate([v, anyComponent](S s) {
      return anyComponent(s, [&](const auto& c) { return c.user && containsLowered(*c.user, v); });
    });
  }
  if (field == "application" || field == "bundle") {
    return SearchPredicate([v](S s) { return s.entity().bundle_id && containsLowered(*s.entity().bundle_id, v); });
  }
  if (field == "badge") {
    return SearchPredicate([v](S s) {
      const auto& badges = s.entity().badges;
      return std::any_of(badges.begin(), badges.end(), [&](const std::string& b) { return containsLowered(b, v); });
    });
  }
  if (field == "origin" || field == "source" || field == "kind" || field == "host") {
    return SearchPredicate([v](S s) { return processOriginMatchesSearch(s.text().origin, v); });
  }
  return std::nullopt;
}

bool entityMatchesSubstring(const SearchSubject& subject, std::string_view needle) {
  const auto& haystacks = subject.text().haystacks;
  return std::any_of(haystacks.begin(), haystacks.end(), [&](const std::string& h) { return contains(h, needle); });
}

SearchPredicate searchPredicate(std::string_view token) {
  if (auto regex = regexPredicate(token)) return std::move(*regex);
  if (auto numeric = parseNumericToken(token)) return std::move(*numeric);
  if (const auto colon = token.find(':'); colon != std::string_view::npos) {
    const std::string field = lowerCased(token.substr(0, colon));
    const std::string value = lowerCased(token.substr(colon + 1));
    // With nothing after the colon, as in "name:", the whole token including the colon is searched
    // for as text.
    if (!value.empty()) {
      if (auto match = textFieldPredicate(field, value)) return std::move(*match);
    }
  }
  return [needle = lowerCased(token)](const SearchSubject& subject) { return entityMatchesSubstring(subject, needle); };
}

std::vector<SearchPredicate> parseSearchQuery(std::string_view query) {
  std::vector<SearchPredicate> predicates;
  for (const auto& token : tokenizeSearchQuery(query)) {
    if (!token.empty()) predicates.push_back(searchPredicate(token));
  }
  return predicates;
}

// Keeps the entities that satisfy all tokens, in their original order, and returns copies. A blank
// query keeps everything. Predicates are built once before the loop, so each regular expression is
// compiled once per call and not once per entity.
std::vector<EntitySnapshot> filterEntities(std::span<const EntitySnapshot> entities, std::string_view query,
                                           const SearchOptions& options) {
  const auto predicates = parseSearchQuery(query);
  if (predicates.empty()) return {entities.begin(), entities.end()};
  // An explicit classifier comes first, then the one belonging to the cache, then the standard
  // one.
  const ProcessOriginClassifier& classifier =
      options.classifier != nullptr ? *options.classifier
                                    : (options.cache != nullptr ? options.cache->classifier() : standardProcessOriginClassifier());
  std::vector<EntitySnapshot> kept;
  for (const auto& entity : entities) {
    // One subject per entity is shared by all predicates, so its search text is prepared at most
    // once however many tokens ask for it. all_of stops at the first predicate that fails.
    const SearchSubject subject(entity, classifier, options.cache, options.sequence);
    if (std::all_of(predicates.begin(), predicates.end(), [&](const SearchPredicate& p) { return p(subject); })) {
      kept.push_back(entity);
    }
  }
  return kept;
}

}  // namespace halvern_ui
