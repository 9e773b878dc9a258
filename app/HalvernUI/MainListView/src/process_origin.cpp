// The origin classifier: an entity's signals, its kind by the first test that holds, and
// the texts rows, tooltips and the search show of it.
#include "halvern/ui/mainlistview/process_origin.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>

#include "halvern/ui/agents/agent_text.h"
#include "text_support.h"

namespace halvern_ui {

using halvern_bindings::ComponentKind;
using halvern_bindings::EntityKind;
using mainlist_detail::contains;
using mainlist_detail::startsWith;

// Named around the anonymous one: the list's sources compile in batches.
namespace origin_rules {
namespace {

// The three name tables are indexed by the kind's enum value, so their order must follow the enum.
// processOriginKindFromName also turns a position in this one back into a kind.
constexpr std::array<std::string_view, kProcessOriginKindCount> kKindNames{
    "app", "cli", "helper", "system", "service", "mixed", "unknown"};
constexpr std::array<std::string_view, kProcessOriginKindCount> kKindShortNames{
    "App", "CLI", "Helper", "System", "Service", "Mixed", "Unknown"};
constexpr std::array<std::string_view, kProcessOriginKindCount> kKindLabels{
    "App process",    "CLI process",   "App helper",    "System process",
    "Launch service", "Mixed origins", "Unknown origin"};

// The words and paths the tests look for. Each list keeps the entries that hold for macOS
// and adds the Linux ones after them. Needles tested against lower-cased text are written
// in lower case; the system prefixes and the bundle markers are matched as written.
// Linux helpers show through their helper-tree provenance, so the bundle markers have no
// Linux entry; nor does the "system" + "launchd" rule, since "systemd" holds both halves
// and would make every child of pid 1 a system process.
constexpr struct {
  // Tested against lower-cased paths, hence "contents" here and "Contents" in the two markers
  // below.
  std::array<std::string_view, 4> helperBundleParts{
      ".app/contents/helpers/", ".app/contents/frameworks/", ".app/contents/xpcservices/",
      ".app/contents/plug-ins/"};
  // The leading space in " helper" asks for a separate word start: "Foo Helper" matches, while a
  // lone "helper" or "myhelper" does not.
  std::array<std::string_view, 3> helperWords{"helpertree", "helper tree", " helper"};
  std::array<std::string_view, 2> appWords{"appbundle", "app bundle"};
  std::array<std::string_view, 2> shellSessionWords{"shellsession", "shell session"};
  std::string_view bundle = ".app/Contents/";
  std::string_view bundleExecutable = ".app/Contents/MacOS/";
  std::array<std::string_view, 3> cliPathPrefixes{"/opt/homebrew/", "/usr/local/",
                                                  "/home/linuxbrew/.linuxbrew/"};
  std::array<std::string_view, 8> cliPathParts{
      "/.cargo/bin/", "/.volta/tools/", "/.npm/",   "/node_modules/.bin/",
      "/.local/bin/", "/.nvm/",         "/.pyenv/", "/go/bin/"};
  std::array<std::string_view, 6> systemPathPrefixes{
      "/System/", "/usr/libexec/", "/usr/sbin/", "/sbin/", "/usr/lib/systemd/", "/lib/systemd/"};
  std::array<std::string_view, 6> serviceWords{"servicemanager", "service manager", "launchd",
                                               "loginitem",      "login item",      "systemd"};
  // These are search tokens added to a service's summary. Unlike the lists above, no test reads
  // them.
  std::array<std::string_view, 4> serviceTokens{"service", "daemon", "launchd", "systemd"};
  // Whole words only: "sshd", "/usr/share/", "gnome-shell" and "flush" name no shell.
  std::array<std::string_view, 7> shells{"zsh", "bash", "fish", "tcsh", "csh", "sh", "dash"};
} kVocabulary{};

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return contains(text, needle); });
}
template <std::size_t N>
bool startsWithAny(std::string_view text, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return startsWith(text, prefix); });
}
template <typename List, typename Test>
bool anyOf(const List& list, Test test) {
  return std::any_of(list.begin(), list.end(), test);
}

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// word occurs with no ASCII letter or digit on either side.
bool containsWord(std::string_view text, std::string_view word) {
  // Each occurrence is tried until one stands alone. In "/bin/sh -c" the word "sh" has a slash
  // before it and a space after it, so it counts; in "bash" the letter before it rules it out.
  // Bytes outside ASCII count as boundaries.
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const auto end = at + word.size();
    if ((at == 0 || !isWordCharacter(text[at - 1])) &&
        (end == text.size() || !isWordCharacter(text[end])))
      return true;
  }
  return false;
}

// The first shell named in already lower-cased text.
std::optional<std::string_view> shellIn(std::string_view lowered) {
  // The vocabulary's order decides, not the position in the text: "sh -c zsh" gives "zsh".
  for (const auto shell : kVocabulary.shells) {
    if (containsWord(lowered, shell)) return shell;
  }
  return std::nullopt;
}

// Plain ASCII text is checked byte by byte, which avoids building a QString for the common case.
// Other text goes through Qt, which also knows the Unicode spaces. Empty text is blank.
bool isBlankText(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return mainlist_detail::qText(text).trimmed().isEmpty();
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The first entry that is not blank, untrimmed.
std::optional<std::string> firstNonEmpty(const std::vector<std::string>& values) {
  const auto found = std::find_if(values.begin(), values.end(),
                                  [](const std::string& v) { return !isBlankText(v); });
  if (found == values.end()) return std::nullopt;
  return *found;
}

// "Tarnel session" when any adapter kind names Tarnel, else "VS Code workspace" when any
// names VS Code; the kinds already lower-cased.
std::optional<std::string> originHostSummary(std::span<const std::string> loweredAdapterKinds) {
  if (anyOf(loweredAdapterKinds, [](const std::string& k) { return contains(k, "tarnel"); }))
    return "Tarnel session";
  if (anyOf(loweredAdapterKinds, [](const std::string& k) { return contains(k, "vscode"); }))
    return "VS Code workspace";
  return std::nullopt;
}

// The last component of a path: "/usr/sbin/cfprefsd" gives "cfprefsd", "/a/b/" gives "b".
std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // A path made only of slashes is reduced to one by the loop and returned as "/", because taking
  // the part after the last slash would leave nothing.
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "Foo" of ".../Foo.app/...", or nothing.
std::optional<std::string> bundleName(const std::optional<std::string>& executable) {
  if (!executable) return std::nullopt;
  // The first ".app/" is the outermost bundle, so a helper nested in
  // "/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/" is reported as inside Foo.
  const auto at = executable->find(".app/");
  if (at == std::string::npos) return std::nullopt;
  const std::string_view before = std::string_view(*executable).substr(0, at);
  const auto slash = before.rfind('/');
  std::string name(slash == std::string_view::npos ? before : before.substr(slash + 1));
  if (name.empty()) return std::nullopt;
  return name;
}

// What every test reads, derived once, and the locale the texts are lower-cased by.
struct Derived {
  QLocale locale;
  // This list and loweredPaths run in parallel: the same index means the same path in both.
  std::vector<std::string_view> paths;  // as written, empty ones left out
  std::vector<std::string> loweredPaths;
  std::vector<std::string> lowered;  // every text but the users, lower-cased
  std::optional<std::string> parent;
  std::optional<std::string> executable;
  std::optional<std::string> launcher;
  std::optional<std::string> host;

  [[nodiscard]] std::string lower(std::string_view text) const {
    return agents::localeLower(text, locale);
  }
};

// Lower-cases every text once and picks the values the subtitles quote. The order of the calls
// matters at the end, where the adapter kinds are read back from the tail of the lowered list.
Derived derive(const ProcessOriginSignals& s) {
  Derived d;
  auto lower = [&](const std::string& text) { d.lowered.push_back(d.lower(text)); };
  auto lowerAll = [&](const std::vector<std::string>& texts) {
    for (const auto& text : texts) lower(text);
  };
  auto path = [&](const std::string& text) {
    lower(text);
    // An empty path is left out of both path lists together, which keeps their indexes aligned. It
    // still has its entry among the lowered texts.
    if (text.empty()) return;
    d.paths.push_back(text);
    d.loweredPaths.push_back(d.lowered.back());
  };
  lower(s.displayName);
  if (s.bundleId) lower(*s.bundleId);
  if (s.executablePath) path(*s.executablePath);
  for (const auto& text : s.executablePaths) path(text);
  lowerAll(s.commandLines);
  lowerAll(s.parentSummaries);
  lowerAll(s.launchedBy);
  lowerAll(s.provenanceLabels);
  lowerAll(s.provenanceKinds);
  // This must stay the last text added: the host lookup below takes the final adapterKinds.size()
  // entries of the list. Two adapter kinds mean the last two entries, and anything appended after
  // them would be taken for an adapter kind.
  lowerAll(s.adapterKinds);
  d.parent = firstNonEmpty(s.parentSummaries);
  d.executable = s.executablePath ? s.executablePath : firstNonEmpty(s.executablePaths);
  d.launcher = firstNonEmpty(s.launchedBy);
  d.host = originHostSummary(std::span<const std::string>(d.lowered).last(s.adapterKinds.size()));
  return d;
}

bool anyPathContains(const Derived& d, std::string_view marker) {
  return anyOf(d.paths, [&](std::string_view path) { return contains(path, marker); });
}
template <std::size_t N>
bool anyLoweredContains(const Derived& d, const std::array<std::string_view, N>& words) {
  return anyOf(d.lowered, [&](const std::string& text) { return containsAny(text, words); });
}

// Apps and browsers are never helpers, even though a browser's components may well run from helper
// paths inside its bundle. For other entities a helper folder in a path decides, or else a helper
// word in any text.
bool isAppHelper(const ProcessOriginSignals& s, const Derived& d) {
  if (s.entityKind == EntityKind::App || s.entityKind == EntityKind::Browser) return false;
  if (anyOf(d.loweredPaths, [](const std::string& path) {
        return containsAny(path, kVocabulary.helperBundleParts);
      })) {
    return true;
  }
  return anyLoweredContains(d, kVocabulary.helperWords);
}

bool isCommandLineToolPath(std::string_view path, std::string_view lowered) {
  // A tool shipped inside an app bundle belongs to the app, wherever that bundle is installed. The
  // marker's capitals are why this test needs the path as written.
  if (contains(path, kVocabulary.bundle)) return false;
  return startsWithAny(lowered, kVocabulary.cliPathPrefixes) ||
         containsAny(lowered, kVocabulary.cliPathParts);
}

// Three grounds, in order: a terminal or agent entity with no bundle path, a shell named in some
// text, and a path where command-line tools are installed.
bool isCliProcess(const ProcessOriginSignals& s, const Derived& d) {
  if ((s.entityKind == EntityKind::TerminalSession || s.entityKind == EntityKind::AiAgent) &&
      !anyPathContains(d, kVocabulary.bundle)) {
    return true;
  }
  for (const auto& text : d.lowered) {
    if (shellIn(text) || containsAny(text, kVocabulary.shellSessionWords)) {
      // The first text that names a shell settles the answer for the whole entity. An app whose
      // command line mentions zsh is refused here because its executable lies in the bundle, and
      // the tool paths below are then not tried.
      return !anyPathContains(d, kVocabulary.bundleExecutable);
    }
  }
  // Indexing both lists with i works because derive fills them in step.
  for (std::size_t i = 0; i < d.paths.size(); ++i) {
    if (isCommandLineToolPath(d.paths[i], d.loweredPaths[i])) return true;
  }
  return false;
}

// The entity kind or a bundle id is enough. Failing those, an executable inside a bundle or an
// app-bundle word in any text decides.
bool isAppProcess(const ProcessOriginSignals& s, const Derived& d) {
  if (s.entityKind == EntityKind::App || s.entityKind == EntityKind::Browser) return true;
  if (s.bundleId && !s.bundleId->empty()) return true;
  if (anyPathContains(d, kVocabulary.bundleExecutable)) return true;
  return anyLoweredContains(d, kVocabulary.appWords);
}

bool isSystemProcess(const ProcessOriginSignals& s, const Derived& d) {
  if (anyOf(d.paths, [](std::string_view path) {
        return startsWithAny(path, kVocabulary.systemPathPrefixes);
      }))
    return true;
  if (anyOf(d.lowered, [](const std::string& text) {
        // Both words must occur in the same text; "system" in one and "launchd" in another do not
        // count.
        return contains(text, "system") && contains(text, "launchd");
      })) {
    return true;
  }
  // Only the exact user name "root" counts. By this point helpers, command-line tools and apps
  // have been taken out, so a shell run by root is still a CLI process.
  return anyOf(s.users, [](const std::string& user) { return user == "root"; });
}

bool isServiceProcess(const ProcessOriginSignals& s, const Derived& d) {
  if (s.entityKind == EntityKind::Daemon || s.entityKind == EntityKind::Service) return true;
  return anyLoweredContains(d, kVocabulary.serviceWords);
}

// Prefers the enclosing app's name, then the parent, then a general phrase, so the subtitle is
// never empty.
std::string helperSubtitle(const Derived& d) {
  if (const auto name = bundleName(d.executable)) return "Helper inside " + *name + ".app";
  if (d.parent) return "Helper launched by " + *d.parent;
  return "Application helper process";
}

std::string cliSubtitle(const Derived& d) {
  if (d.parent) {
    // Only the first non-blank parent is searched for a shell, because that is the parent the
    // summary's detail lines show.
    const auto shell = shellIn(d.lower(*d.parent));
    // With a host known, a zsh parent gives "CLI via zsh in" and the host. Without a shell the
    // host alone is named, and without a host the shell alone.
    if (d.host)
      return shell ? "CLI via " + std::string(*shell) + " in " + *d.host
                   : "CLI hosted by " + *d.host;
    return shell ? "CLI launched from " + std::string(*shell) : "Command-line process";
  }
  return d.host ? "CLI hosted by " + *d.host : "Command-line process";
}

std::string appSubtitle(const ProcessOriginSignals& s, const Derived& d) {
  if (s.bundleId && !s.bundleId->empty()) return "GUI app · " + *s.bundleId;
  if (const auto name = bundleName(d.executable)) return "GUI app · " + *name + ".app";
  return "GUI application process";
}

std::string systemSubtitle(const Derived& d) {
  // Only the file name is shown to keep the row short; the full path goes into the detail lines.
  if (d.executable) return "System-owned binary · " + lastPathComponent(*d.executable);
  if (d.parent) return "System process · parent " + *d.parent;
  return "System-owned process";
}

// Assembles what every kind shares. Detail lines and tokens appear only for values that were
// found, and the tokens taken from those values are lower-cased by the same locale as the tests.
ProcessOriginSummary originSummary(ProcessOriginKind kind, std::string subtitle, const Derived& d,
                                   std::span<const std::string_view> extraTokens,
                                   const std::optional<std::string>& extra = {}) {
  ProcessOriginSummary summary;
  summary.kind = kind;
  summary.label = std::string(processOriginKindLabel(kind));
  auto& lines = summary.detailLines;
  lines.push_back("Origin: " + summary.label);
  if (d.host) lines.push_back("Host: " + *d.host);
  if (d.parent) lines.push_back("Parent: " + *d.parent);
  if (d.launcher) lines.push_back("Launched by: " + *d.launcher);
  if (d.executable) lines.push_back("Executable: " + *d.executable);

  auto& tokens = summary.searchTokens;
  const std::string raw(processOriginKindName(kind));
  tokens.push_back("origin:" + raw);
  tokens.push_back(raw);
  // Reads the subtitle while it is still intact; it is moved into the summary only at the end.
  tokens.push_back(d.lower(subtitle));
  for (const auto* value : {&d.parent, &d.launcher, &d.executable, &d.host}) {
    if (*value) tokens.push_back(d.lower(**value));
  }
  if (d.host) {
    std::string host = d.lower(*d.host);
    // Spaces become hyphens, so a host of several words forms one unbroken "host:" token.
    std::replace(host.begin(), host.end(), ' ', '-');
    tokens.push_back("host:" + host);
  }
  for (const auto token : extraTokens) tokens.push_back(d.lower(token));
  if (extra) tokens.push_back(d.lower(*extra));
  summary.subtitle = std::move(subtitle);
  return summary;
}

// Applies the tests in a fixed order and stops at the first that holds. It keeps no state, so one
// shared instance can serve all callers. It never returns mixed, which arises only when several
// entities are combined.
class StandardClassifier final : public ProcessOriginClassifier {
 public:
  [[nodiscard]] ProcessOriginSummary classify(const ProcessOriginSignals& s) const override {
    static constexpr std::array<std::string_view, 1> helper{"helper"};
    static constexpr std::array<std::string_view, 3> cli{"cli", "terminal", "shell"};
    static constexpr std::array<std::string_view, 2> app{"app", "application"};
    static constexpr std::array<std::string_view, 1> system{"system"};
    static constexpr std::array<std::string_view, 1> unknown{"unknown"};
    const Derived d = derive(s);
    using K = ProcessOriginKind;
    // Helpers go first because many would pass a later test as well: a path such as
    // "/Applications/Foo.app/Contents/Helpers/x", once a bundle id is present, would make the
    // entity an app.
    if (isAppHelper(s, d)) return originSummary(K::helper, helperSubtitle(d), d, helper);
    if (isCliProcess(s, d)) return originSummary(K::cli, cliSubtitle(d), d, cli);
    if (isAppProcess(s, d)) return originSummary(K::app, appSubtitle(s, d), d, app, s.bundleId);
    // System comes before service: a text with both "system" and "launchd" also holds the service
    // word "launchd", so the other order would turn those processes into services.
    if (isSystemProcess(s, d)) return originSummary(K::system, systemSubtitle(d), d, system);
    if (isServiceProcess(s, d)) {
      return originSummary(
          K::service,
          d.parent ? "Launch-managed service · parent " + *d.parent : "Launch-managed service", d,
          kVocabulary.serviceTokens);
    }
    return originSummary(K::unknown, "Halvern does not have enough launch metadata yet.", d,
                         unknown);
  }
};

// Present but empty strings are kept; blank ones are skipped later, when a value is picked for
// display.
void pushPresent(std::vector<std::string>& out, const std::optional<std::string>& value) {
  if (value) out.push_back(*value);
}

void pushProvenance(ProcessOriginSignals& signals,
                    const std::optional<halvern_bindings::ProvenanceSnapshot>& provenance) {
  if (!provenance) return;
  signals.provenanceLabels.push_back(provenance->label);
  signals.provenanceKinds.emplace_back(halvern_bindings::caseName(provenance->kind));
}

}  // namespace
}  // namespace origin_rules

std::string_view processOriginKindName(ProcessOriginKind kind) {
  return origin_rules::kKindNames[static_cast<std::size_t>(kind)];
}
std::string_view processOriginKindShortName(ProcessOriginKind kind) {
  return origin_rules::kKindShortNames[static_cast<std::size_t>(kind)];
}
std::string_view processOriginKindLabel(ProcessOriginKind kind) {
  return origin_rules::kKindLabels[static_cast<std::size_t>(kind)];
}

std::optional<ProcessOriginKind> processOriginKindFromName(std::string_view name) {
  const auto found =
      std::find(origin_rules::kKindNames.begin(), origin_rules::kKindNames.end(), name);
  if (found == origin_rules::kKindNames.end()) return std::nullopt;
  // The position in the name table is the enum value, which holds only while both keep the same
  // order.
  return static_cast<ProcessOriginKind>(found - origin_rules::kKindNames.begin());
}

// Gathers what the classifier reads from an entity and its components. The primary provenance goes
// in first, and the values keep the order of the components, so the first non-blank parent or
// launcher found later is the earliest component's.
ProcessOriginSignals processOriginSignals(const halvern_bindings::EntitySnapshot& entity) {
  ProcessOriginSignals signals;
  signals.entityKind = entity.entity_kind;
  signals.displayName = entity.display_name;
  signals.bundleId = entity.bundle_id;
  signals.executablePath = entity.executable_path;
  origin_rules::pushProvenance(signals, entity.primary_provenance);
  for (const auto& component : entity.components) {
    origin_rules::pushProvenance(signals, component.provenance);
    if (component.adapter_context) {
      signals.adapterKinds.emplace_back(
          halvern_bindings::caseName(component.adapter_context->kind));
    }
    // An adapter-context component has given its provenance and adapter kind by now. Its paths,
    // command line, parent and user are left out, so they cannot influence the tests for the
    // processes themselves.
    if (component.kind == ComponentKind::AdapterContext) continue;
    origin_rules::pushPresent(signals.executablePaths, component.executable_path);
    origin_rules::pushPresent(signals.commandLines, component.command_line);
    origin_rules::pushPresent(signals.parentSummaries, component.parent_summary);
    origin_rules::pushPresent(signals.launchedBy, component.launched_by);
    origin_rules::pushPresent(signals.users, component.user);
  }
  return signals;
}

const ProcessOriginClassifier& standardProcessOriginClassifier() {
  // Created on first use and kept until the program ends, so callers may hold the reference.
  static const origin_rules::StandardClassifier classifier;
  return classifier;
}

ProcessOriginSummary processOrigin(const ProcessOriginSignals& signals,
                                   const ProcessOriginClassifier& classifier) {
  return classifier.classify(signals);
}

// Summarises several entities as one. No entities give a fixed unknown summary, entities of a
// single kind give the first one's summary, and anything else gives a mix with counts.
ProcessOriginSummary processOrigin(std::span<const halvern_bindings::EntitySnapshot> entities,
                                   const ProcessOriginClassifier& classifier) {
  if (entities.empty()) {
    return {ProcessOriginKind::unknown,
            "Unknown origin",
            "No process metadata is available.",
            {"Origin: Unknown"},
            {"origin:unknown", "unknown"}};
  }
  std::vector<ProcessOriginSummary> summaries;
  summaries.reserve(entities.size());
  bool same = true;
  for (const auto& entity : entities) {
    summaries.push_back(classifier.classify(processOriginSignals(entity)));
    same = same && summaries.back().kind == summaries.front().kind;
  }
  // The first entity speaks for all here, so the subtitle, parent and path shown are its own even
  // when the others differ.
  if (same) return std::move(summaries.front());

  std::array<std::size_t, kProcessOriginKindCount> counts{};
  for (const auto& summary : summaries) ++counts[static_cast<std::size_t>(summary.kind)];
  std::vector<std::size_t> kinds;
  for (std::size_t kind = 0; kind < counts.size(); ++kind) {
    if (counts[kind] > 0) kinds.push_back(kind);
  }
  // The most frequent kind comes first and equal counts go by short name, which makes the text
  // independent of entity order. Three CLI, one helper and one app give "CLI 3 · App 1 · Helper
  // 1".
  std::sort(kinds.begin(), kinds.end(), [&](std::size_t a, std::size_t b) {
    if (counts[a] != counts[b]) return counts[a] > counts[b];
    return origin_rules::kKindShortNames[a] < origin_rules::kKindShortNames[b];
  });
  std::string mix;
  for (const auto kind : kinds) {
    if (!mix.empty()) mix += " · ";
    mix += std::string(origin_rules::kKindShortNames[kind]) + " " + std::to_string(counts[kind]);
  }
  ProcessOriginSummary mixed;
  mixed.kind = ProcessOriginKind::mixed;
  mixed.label = std::string(processOriginKindLabel(ProcessOriginKind::mixed));
  mixed.subtitle = mix;
  mixed.detailLines = {"Origin mix: " + mix};
  mixed.searchTokens = {"origin:mixed", "mixed"};
  // The mix also carries every entity's own tokens, so "origin:cli" is present when just one of
  // them is a CLI process. The summaries are not read again, which is why their tokens can be
  // moved out.
  for (auto& summary : summaries) {
    mixed.searchTokens.insert(mixed.searchTokens.end(),
                              std::make_move_iterator(summary.searchTokens.begin()),
                              std::make_move_iterator(summary.searchTokens.end()));
  }
  return mixed;
}

std::span<const ProcessOriginFilter> ProcessOriginFilter::allCases() {
  static constexpr std::array<ProcessOriginFilter, 7> cases{all,    apps,     cli,    helpers,
                                                            system, services, unknown};
  return cases;
}

std::string_view ProcessOriginFilter::rawValue() const {
  // Indexed by the filter's value, as are the words in menuLabel, so both arrays must follow the
  // order of the filter's cases.
  static constexpr std::array<std::string_view, 7> names{"all",    "apps",     "cli",    "helpers",
                                                         "system", "services", "unknown"};
  return names[static_cast<std::size_t>(value_)];
}

// No case names the mixed kind, so a mixed summary matches only the "all" filter.
bool ProcessOriginFilter::matches(ProcessOriginKind kind) const {
  switch (value_) {
    case all:
      return true;
    case apps:
      return kind == ProcessOriginKind::app;
    case cli:
      return kind == ProcessOriginKind::cli;
    case helpers:
      return kind == ProcessOriginKind::helper;
    case system:
      return kind == ProcessOriginKind::system;
    case services:
      return kind == ProcessOriginKind::service;
    case unknown:
      return kind == ProcessOriginKind::unknown;
  }
  return false;
}

std::string ProcessOriginFilter::menuLabel() const {
  static constexpr std::array<std::string_view, 7> words{"All",    "Apps",     "CLI",    "Helpers",
                                                         "System", "Services", "Unknown"};
  return "Origin: " + std::string(words[static_cast<std::size_t>(value_)]);
}

}  // namespace halvern_ui
