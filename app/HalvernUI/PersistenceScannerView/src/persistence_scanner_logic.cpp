// The startup-item scanner's rules: the runtime index, the predicates, the lists in risk
// order and the small texts of a row.
#include "halvern/ui/persistencescanner/persistence_scanner_logic.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <memory>

#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui::persistence {

namespace {

// QString::toLower's result, with a shortcut for ASCII text, which it lowers letter by letter.
std::string lowered(std::string_view text) {
  // The cast to unsigned char matters: where char is signed, bytes of multi-byte UTF-8 characters
  // are negative and would pass a plain comparison with 0x80.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// operator[] creates the list on the first use of a key, so matches for one key collect in
// snapshot order.
void append(std::unordered_map<std::string, PersistenceMatches>& map, std::string key,
            const PersistenceRuntimeMatch& match) {
  map[std::move(key)].push_back(match);
}

// Returns nullptr for a missing key and never inserts. The pointer stays valid until its entry is
// erased or the map is destroyed.
const PersistenceMatches* lookup(const std::unordered_map<std::string, PersistenceMatches>& map,
                                 const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The user's collation ignoring case; one per thread (QCollator is not reentrant), made
// again when the default locale changes.
QCollator& nameCollator() {
  struct Cached {
    QLocale locale;
    QCollator collator;
  };
  thread_local std::unique_ptr<Cached> cached;
  // A default-constructed QLocale is the application's current default, so comparing it with the
  // cached one notices a change at the next call. The returned reference belongs to the calling
  // thread and should not be kept across calls, as a rebuild destroys the old collator.
  const QLocale locale;
  if (!cached || cached->locale != locale) {
    cached = std::make_unique<Cached>(Cached{locale, QCollator(locale)});
    cached->collator.setCaseSensitivity(Qt::CaseInsensitive);
  }
  return cached->collator;
}

// Both name tables are indexed by the enumerator's value and must follow the order of their enum.
// The index is also cast back when a name is parsed, so swapping two names would swap their
// meaning.
constexpr std::array<std::string_view, kPersistenceFilterCount> kFilterRaw{
    "attention", "active", "changed", "unsigned", "user", "system", "all"};
constexpr std::array<std::string_view, kPersistenceSectionCount> kSectionRaw{
    "summary", "attention", "activeNow", "allItems", "locations"};

// The order here is the order in which groupedKinds returns these kinds, whatever order the items
// come in.
constexpr std::array<std::string_view, 7> kKnownKinds{
    "user-launch-agent", "login-item", "cron", "launch-agent", "launch-daemon", "system-launch-agent",
    "system-launch-daemon"};

void appendJoined(std::string& out, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ' ';
    out += texts[i];
  }
}

}  // namespace

std::string PersistenceRuntimeMatch::id() const { return entityId + ":" + std::to_string(pid); }

// Indexes every component that has a process id under its full executable path and, in lower case,
// under its file name and its title. One process can therefore appear in several lists. The wakeup
// rate is that of the whole entity, so all matches of one entity carry the same figure and adding
// them up would count it repeatedly.
PersistenceRuntimeIndex::PersistenceRuntimeIndex(const halvern_bindings::SystemSnapshot& snapshot) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (!component.process_id) continue;
      const PersistenceRuntimeMatch match{.entityId = entity.entity_id,
                                          .entityName = entity.display_name,
                                          .pid = *component.process_id,
                                          .cpuPercent = component.cpu_percent,
                                          .memoryBytes = component.memory_bytes,
                                          .wakeupsPerSecond = entity.metrics.wakeups_per_second};
      std::optional<std::string> fileKey;
      if (component.executable_path && !component.executable_path->empty()) {
        const std::string& path = *component.executable_path;
        append(byExecutable, path, match);
        const auto slash = path.rfind('/');
        // "/usr/sbin/cron" gives "cron", and a path with no slash is used whole. A path ending in
        // a slash gives an empty name, which is not indexed.
        const std::string_view name =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        if (!name.empty()) {
          fileKey = lowered(name);
          append(byProcessName, *fileKey, match);
        }
      }
      std::string titleKey = lowered(component.title);
      // Skips the title when it equals the file name, so that a process is not listed twice under
      // one key: "/usr/sbin/cron" with the title "Cron" is stored once under "cron". With no file
      // name fileKey is empty, which compares unequal to any title, so the title is indexed.
      if (titleKey != fileKey) append(byProcessName, std::move(titleKey), match);
    }
  }
}

// Tries the exact program path, then the program name, then the label, and returns the first list
// found without merging them. The path comes first because it is the most specific; names are
// compared in lower case, as they were stored. The result refers into this index, or to a shared
// empty list, so it must not outlive the index.
const PersistenceMatches& PersistenceRuntimeIndex::matches(const PersistenceItemModel& item) const {
  static const PersistenceMatches kNone;
  if (item.program) {
    if (const auto* found = lookup(byExecutable, *item.program)) return *found;
  }
  for (const auto* name : {&item.programName, &item.label}) {
    // Empty names are skipped because a component with an empty title is stored under the empty
    // key and would otherwise match every item with a blank name.
    if (!*name || (*name)->empty()) continue;
    if (const auto* found = lookup(byProcessName, lowered(**name))) return *found;
  }
  return kNone;
}

std::string_view rawValue(PersistenceFilter filter) { return kFilterRaw.at(static_cast<std::size_t>(filter)); }

// Matches the exact spelling; the name at index 2, "changed", becomes the enumerator with value 2.
// An unknown name gives nullopt and leaves the choice of default to the caller.
std::optional<PersistenceFilter> persistenceFilterFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kFilterRaw.size(); ++i) {
    if (kFilterRaw[i] == raw) return static_cast<PersistenceFilter>(i);
  }
  return std::nullopt;
}

std::string_view rawValue(PersistenceSection section) { return kSectionRaw.at(static_cast<std::size_t>(section)); }

std::optional<PersistenceSection> persistenceSectionFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kSectionRaw.size(); ++i) {
    if (kSectionRaw[i] == raw) return static_cast<PersistenceSection>(i);
  }
  return std::nullopt;
}

bool isActive(const PersistenceItemModel& item, const PersistenceRuntimeIndex& index) {
  return !index.matches(item).empty();
}

// Either source is enough: the scan's own flag for a recent modification or the item's id in the
// set the caller supplies.
bool isChanged(const PersistenceItemModel& item, const PersistenceChangedIds& changedIds) {
  return item.recentlyModified || changedIds.contains(item.id());
}

namespace {

// The attention rule and the filters over an item's looked-up change and link, so the
// predicates below and buildScannerContent, which looks each item up once, share one rule.
bool needsAttention(const PersistenceItemModel& item, bool changed, bool active) {
  return item.riskLevel != "expected" || changed || active;
}

bool passesFilter(const PersistenceItemModel& item, PersistenceFilter filter, bool changed, bool active) {
  switch (filter) {
    case PersistenceFilter::attention:
      return needsAttention(item, changed, active);
    case PersistenceFilter::active:
      return active;
    case PersistenceFilter::changed:
      return changed;
    // With a signature the classification decides, and a signature without a classification does
    // not pass. Without a signature the item counts as unverified, except for Apple-flagged items
    // and cron entries, which have no single executable to verify.
    case PersistenceFilter::unsigned_:
      if (item.signature) {
        const auto& classification = item.signature->classification;
        return classification &&
               (*classification == "unsigned" || *classification == "adhoc" || *classification == "other");
      }
      return !item.isApple && item.kind != "cron";
    case PersistenceFilter::user:
      return item.isUserScope;
    case PersistenceFilter::system:
      return !item.isUserScope;
    case PersistenceFilter::all:
      return true;
  }
  // Reached only for a value outside the enum; such a filter lets the item through.
  return true;
}

}  // namespace

// Looks up the change and the link, then applies the shared rule. For a whole report
// buildScannerContent avoids repeating these lookups by calling the flag version directly.
bool needsAttention(const PersistenceItemModel& item, const PersistenceRuntimeIndex& index,
                    const PersistenceChangedIds& changedIds) {
  return needsAttention(item, isChanged(item, changedIds), isActive(item, index));
}

bool matchesAllItemsFilter(const PersistenceItemModel& item, const PersistenceRuntimeIndex& index,
                           PersistenceFilter filter, const PersistenceChangedIds& changedIds) {
  return passesFilter(item, filter, isChanged(item, changedIds), isActive(item, index));
}

// Joins the searchable fields with spaces and lowers the result once. A search is a plain
// substring test against this text, so a query can also span the end of one field and the start of
// the next. Missing optional fields add nothing but their separating space.
std::string searchCorpus(const PersistenceItemModel& item) {
  std::string out;
  out.reserve(item.kind.size() + item.mechanism.size() + item.owner.size() + item.path.size() + 64);
  const auto add = [&out](std::string_view text, bool first = false) {
    if (!first) out += ' ';
    out += text;
  };
  add(item.kind, true);
  add(item.mechanism);
  add(item.owner);
  // The temporary string lives until the end of this call, which is long enough because add copies
  // the text before it returns.
  add(item.label.value_or(std::string()));
  add(item.path);
  add(item.program.value_or(std::string()));
  add(item.programName.value_or(std::string()));
  out += ' ';
  appendJoined(out, item.riskReasons);
  out += ' ';
  appendJoined(out, item.notes);
  return lowered(out);
}


ColourToken riskTone(const PersistenceItemModel& item) {
  if (item.riskLevel == "danger") return statusColour(Status::error);
  if (item.riskLevel == "warning") return statusColour(Status::warning);
  if (item.riskLevel == "review") return toneColour(Tone::network);
  return statusColour(Status::ready);
}

// The first present value wins, even if it is an empty string; only absence moves on to the next.
// The path is the last resort because each item has one. The reference points into the item.
const std::string& displayName(const PersistenceItemModel& item) {
  if (item.label) return *item.label;
  if (item.programName) return *item.programName;
  if (item.program) return *item.program;
  return item.path;
}

std::string runtimeSummary(const PersistenceMatches& matches) {
  if (matches.empty()) return "inactive";
  // Summed as double to limit rounding over many matches. Two matches at 1.5 and 2.0 read "3.5%".
  double cpu = 0;
  std::uint64_t memory = 0;
  for (const auto& match : matches) {
    cpu += static_cast<double>(match.cpuPercent);
    // Saturating: a sum past the range reads as the largest size, never a small one.
    memory = match.memoryBytes > UINT64_MAX - memory ? UINT64_MAX : memory + match.memoryBytes;
  }
  std::string out = formatFixed(cpu, 1);
  out += "% · ";
  out += MonitorByteFormatters::binary().format(memory);
  return out;
}

// The order of the tests matters. Cron comes first, as it has no single target. A missing file
// outranks its signature. An absent programExists is not equal to false, so an unknown state moves
// on to the signature tests.
std::string targetStatus(const PersistenceItemModel& item) {
  if (item.kind == "cron") return "shell line";
  if (item.programExists == false) return "missing";
  if (!item.signature) return "not checked";
  return item.signature->classificationLabel();
}

// Returns each kind among the shown items once: known kinds in the fixed order of kKnownKinds,
// then unknown ones in order of first appearance. The values in shown must be valid indices into
// items.
std::vector<std::string> groupedKinds(const std::vector<PersistenceItemModel>& items,
                                      const std::vector<std::size_t>& shown) {
  std::array<bool, kKnownKinds.size()> known{};
  std::vector<std::string> others;
  for (const std::size_t i : shown) {
    const std::string& kind = items[i].kind;
    const auto it = std::ranges::find(kKnownKinds, kind);
    if (it != kKnownKinds.end()) {
      known[static_cast<std::size_t>(it - kKnownKinds.begin())] = true;
    } else if (std::ranges::find(others, kind) == others.end()) {
      others.push_back(kind);
    }
  }
  std::vector<std::string> out;
  for (std::size_t k = 0; k < kKnownKinds.size(); ++k) {
    if (known[k]) out.emplace_back(kKnownKinds[k]);
  }
  // Moves the strings out of others, which is not used again.
  out.insert(out.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
  return out;
}

namespace {

// Whether each item of the report is active: one lookup per item and drawing.
std::vector<char> activeFlags(const PersistenceScanReportModel& report, const PersistenceRuntimeIndex& index) {
  std::vector<char> out(report.items.size());
  for (std::size_t i = 0; i < report.items.size(); ++i) out[i] = isActive(report.items[i], index) ? 1 : 0;
  return out;
}

// The levels are at least two apart so that adding 1 for an active item orders items within a
// level without crossing into the next: an active warning is 7, still below an inactive danger at
// 8.
int riskBase(const PersistenceItemModel& item) {
  if (item.riskLevel == "danger") return 8;
  if (item.riskLevel == "warning") return 6;
  if (item.riskLevel == "review") return 4;
  return 0;
}

// The items that pass the hide and search rules, in risk order; hidden gets those that
// pass the search but not the hide rule, in report order.
std::vector<std::size_t> shownInRiskOrder(const PersistenceScanReportModel& report, const std::vector<char>& active,
                                          const PersistenceViewState& state, std::vector<std::size_t>& hidden) {
  // The query is trimmed and lowered in the same way as the corpus. A query of spaces alone
  // becomes empty and filters nothing.
  const std::string query = lowered(QString::fromStdString(state.searchText).trimmed().toStdString());
  std::vector<std::size_t> kept;
  kept.reserve(report.items.size());
  for (std::size_t i = 0; i < report.items.size(); ++i) {
    const auto& item = report.items[i];
    // The search test comes before the hide test, so hidden counts only entries that would appear
    // if the switch were turned off.
    if (!query.empty() && searchCorpus(item).find(query) == std::string::npos) continue;
    if (state.hideAppleSigned && item.isApple) {
      hidden.push_back(i);
      continue;
    }
    kept.push_back(i);
  }
  // The rank and name of each kept item, worked out once; the comparisons read them.
  std::vector<int> ranks(report.items.size());
  std::vector<QString> names(report.items.size());
  for (const std::size_t i : kept) {
    ranks[i] = riskBase(report.items[i]) + active[i];
    names[i] = QString::fromStdString(displayName(report.items[i]));
  }
  QCollator& collator = nameCollator();
  // Higher ranks come first, then names in the user's collation. Names that compare equal, such as
  // two differing only in case, keep their report order because the sort is stable.
  std::ranges::stable_sort(kept, [&](std::size_t a, std::size_t b) {
    if (ranks[a] != ranks[b]) return ranks[a] > ranks[b];
    return collator.compare(names[a], names[b]) < 0;
  });
  return kept;
}

}  // namespace

// Gives an empty list for the two sections that do not list items. The switch has no default, so a
// compiler with switch warnings points out a new section that is not handled here. The reference
// is valid as long as the content is.
const std::vector<std::size_t>& PersistenceScannerContent::list(PersistenceSection section) const {
  static const std::vector<std::size_t> kNone;
  switch (section) {
    case PersistenceSection::attention:
      return attention;
    case PersistenceSection::activeNow:
      return activeNow;
    case PersistenceSection::allItems:
      return allItems;
    case PersistenceSection::summary:
    case PersistenceSection::locations:
      break;
  }
  return kNone;
}

std::int64_t PersistenceScannerContent::hidden(PersistenceSection section) const {
  switch (section) {
    case PersistenceSection::attention:
      return hiddenAttention;
    case PersistenceSection::activeNow:
      return hiddenActiveNow;
    case PersistenceSection::allItems:
      return hiddenAllItems;
    case PersistenceSection::summary:
    case PersistenceSection::locations:
      break;
  }
  return 0;
}

// Unlike list and hidden, this has a figure for every section. The summary figure is the scan's
// total, while those of the three lists are what they show after search and hiding.
std::int64_t PersistenceScannerContent::count(PersistenceSection section) const {
  switch (section) {
    case PersistenceSection::summary:
      return summaryCount;
    case PersistenceSection::attention:
      return attentionCount;
    case PersistenceSection::activeNow:
      return activeNowCount;
    case PersistenceSection::allItems:
      return allItemsCount;
    case PersistenceSection::locations:
      return locationsCount;
  }
  return 0;
}

// Works in two passes over shared flags. The first covers every item and fills the strip counts,
// which ignore search, hiding and filter. The second covers only the shown items and fills the
// lists, which store positions in report.items, so they are meaningful only with the same report.
PersistenceScannerContent buildScannerContent(const PersistenceScanReportModel& report,
                                              const halvern_bindings::SystemSnapshot& snapshot,
                                              const PersistenceViewState& state,
                                              const PersistenceChangedIds& changedIds) {
  PersistenceScannerContent content;
  content.index = PersistenceRuntimeIndex(snapshot);
  const auto& index = content.index;
  const auto& items = report.items;

  // Each item's links and change are looked up once; the lists and counts read them.
  const auto active = activeFlags(report, index);
  std::vector<char> changed(items.size());
  std::vector<char> attention(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    changed[i] = isChanged(items[i], changedIds) ? 1 : 0;
    attention[i] = needsAttention(items[i], changed[i] != 0, active[i] != 0) ? 1 : 0;
    content.stripActiveCount += active[i];
    content.stripChangedCount += changed[i];
    content.stripAttentionCount += attention[i];
  }
  // The three lists share one order: each is the risk-ordered shown items it keeps.
  std::vector<std::size_t> hidden;
  // The call has finished before the loop body first runs, so hidden is complete by the time it is
  // read below.
  for (const std::size_t i : shownInRiskOrder(report, active, state, hidden)) {
    if (attention[i]) content.attention.push_back(i);
    if (active[i]) content.activeNow.push_back(i);
    // The filter picker narrows All Items alone; Attention and Active Now ignore it.
    if (passesFilter(items[i], state.filter, changed[i] != 0, active[i] != 0)) content.allItems.push_back(i);
  }
  // What the hide switch keeps out of each list, so the page can say so.
  content.hiddenCount = static_cast<std::int64_t>(hidden.size());
  for (const std::size_t i : hidden) {
    // Each counter applies the rule of its own list, so one hidden item can add to all three or to
    // none. An inactive, unchanged item at the expected level adds nothing to hiddenAttention.
    content.hiddenAttention += attention[i];
    content.hiddenActiveNow += active[i];
    content.hiddenAllItems += passesFilter(items[i], state.filter, changed[i] != 0, active[i] != 0) ? 1 : 0;
  }
  content.summaryCount = report.summary.totalItems;
  content.attentionCount = static_cast<std::int64_t>(content.attention.size());
  content.activeNowCount = static_cast<std::int64_t>(content.activeNow.size());
  content.allItemsCount = static_cast<std::int64_t>(content.allItems.size());
  // Counts scanned and unavailable sources together, as the Locations page covers both.
  content.locationsCount = static_cast<std::int64_t>(report.scannedLocations.size() + report.degraded.size());
  return content;
}

// Zero or less gives an empty text, so callers can test the result instead of the number. 1 gives
// "1 system entry hidden" and 3 gives "3 system entries hidden".
std::string hiddenEntriesText(std::int64_t hidden) {
  if (hidden <= 0) return {};
  return std::to_string(hidden) + (hidden == 1 ? " system entry hidden" : " system entries hidden");
}

std::string hiddenEmptyDescription(std::int64_t hidden) {
  if (hidden <= 0) return {};
  return hiddenEntriesText(hidden) + " by Hide Debian/System; turn the switch off to list " +
         (hidden == 1 ? "it." : "them.");
}

// Explains why the Summary figure can differ from the list figures. With 3 hidden, " (3 system
// entries hidden)" is placed before the final full stop; with none, the sentence just ends.
std::string sectionCountsNote(std::int64_t totalItems, std::int64_t hidden) {
  std::string note = "Summary and its cards count all " + std::to_string(totalItems) +
                     " entries of the scan; Attention, Active Now and All Items count the entries they list";
  if (hidden > 0) note += " (" + hiddenEntriesText(hidden) + ")";
  return note + ".";
}

PersistenceSectionTexts sectionTexts(PersistenceSection section) {
  // Indexed by the section's value, so the rows must stay in enum order. at() throws for a value
  // outside the table instead of reading past it.
  static constexpr std::array<PersistenceSectionTexts, kPersistenceSectionCount> kTexts{{
      {"Summary", "rectangle.grid.2x2", "Inventory, risk, scan mode, and cost."},
      {"Attention", "exclamationmark.triangle", "Risky, changed, or currently active items."},
      {"Active Now", "waveform.path.ecg", "Startup entries linked to live processes."},
      {"All Items", "list.bullet.rectangle", "Full inventory with filter and search."},
      {"Locations", "folder", "Scanned paths and unavailable sources."},
  }};
  return kTexts.at(static_cast<std::size_t>(section));
}

// Always returns the same three lines in the same order; only the wording follows the counts and
// the scan mode. As elsewhere, any mode other than "deep" gets the fast scan text.
std::vector<PersistenceGuidanceLine> summaryGuidance(std::int64_t attentionCount, std::int64_t activeCount,
                                                     std::string_view scanMode) {
  std::vector<PersistenceGuidanceLine> out;
  out.push_back({"Start with Attention", "exclamationmark.triangle",
                 attentionCount != 0
                     ? std::to_string(attentionCount) +
                           " entry or entries deserve review before browsing the full inventory."
                     : std::string("No risky, changed, or active entries require review right now.")});
  out.push_back({"Check Active Now", "waveform.path.ecg",
                 std::to_string(activeCount) +
                     " startup entries are linked to live process metrics in the current Monitor snapshot."});
  out.push_back({"Use Deep audit selectively", "signature",
                 scanMode == "deep"
                     ? std::string("This scan includes package verification detail for targets.")
                     : std::string("Fast scan avoids package verification of every target. Run deep audit when an "
                                   "entry is unexpected.")});
  return out;
}

}  // namespace halvern_ui::persistence
