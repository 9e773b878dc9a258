/*
 * Turns process reports, network connections and reputation data into plain section structures of
 * display text, and reads the port or path typed for a holder lookup. The functions keep no state,
 * so the same input gives the same section. inspectionContent gathers the cells and the optional
 * blocks of one process report, where an empty optional means there is nothing to show. For
 * lookups, holderLookupRequest decides whether a query can run and holderQueryError explains a
 * refusal, so the two have to accept the same grammar. pivotDecision reaches the same kind of
 * lookup from a listed resource, through localPort.
 */
#include "halvern/ui/operatorpanel/operator_panel_sections.h"

#include <QString>
#include <QUrl>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {

namespace {

constexpr std::string_view kSectionDash = "\u2014";
constexpr std::string_view kSectionDot = " \u00B7 ";

// A present but empty string counts as missing, so both cases give the fallback.
std::string sectionValueOr(const std::optional<std::string>& value, std::string_view fallback) {
  return value && !value->empty() ? *value : std::string(fallback);
}

// Spaces of every Unicode kind and tabs; line ends are content.
bool isTrimmedBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Decodes before trimming, so a multi-byte blank such as the no-break space is seen as one
// character. Line ends stay: "\t80\n" becomes "80\n", which no longer parses as a port. For
// blank-only text begin meets end, the second loop does not run and the slice is empty.
QString trimmedBlanks(std::string_view text) {
  const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  qsizetype begin = 0;
  qsizetype end = all.size();
  while (begin < end && isTrimmedBlank(all[begin])) ++begin;
  while (end > begin && isTrimmedBlank(all[end - 1])) --end;
  return all.sliced(begin, end - begin);
}

std::string sectionLowered(std::string_view text) {
  // QString's case mapping is Unicode's own, with no locale's rules.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Unsigned 32-bit decimal of ASCII digits only; none for anything else or too large.
std::optional<std::uint32_t> asciiDecimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  // For an unsigned type from_chars takes no sign and no leading space. It stops at the first
  // other character, so "80x" parses 80 but leaves end short of the data's end and is refused
  // below. 4294967296 sets the out-of-range error instead of wrapping.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// The detail counts every connection, while the rows stop at kConnectionRowLimit. With three
// connections beyond the limit, more reads "+3 more"; at or below the limit it stays unset.
ConnectionsSection connectionRows(const std::vector<halvern_bindings::NetworkConnection>& connections) {
  ConnectionsSection section;
  section.detail = std::to_string(connections.size());
  for (std::size_t i = 0; i < connections.size() && i < kConnectionRowLimit; ++i) {
    const auto& connection = connections[i];
    // The remote end wins, and the local one stands in where there is no remote. value_or tests
    // presence alone, so a remote that is present but empty is shown empty, unlike the protocol,
    // which gets a dash.
    section.rows.push_back({connection.protocol.empty() ? std::string(kSectionDash) : connection.protocol,
                            connection.remote.value_or(connection.local), connection.state});
  }
  if (connections.size() > kConnectionRowLimit) {
    section.more = "+" + std::to_string(connections.size() - kConnectionRowLimit) + " more";
  }
  return section;
}

// Each count is widened before the addition, so two large 32-bit counts cannot wrap.
std::uint64_t flaggedCount(const halvern_bindings::BinaryReputation& reputation) {
  return static_cast<std::uint64_t>(reputation.malicious) + static_cast<std::uint64_t>(reputation.suspicious);
}

// Both reputationSection and the model's openReputationLink rely on this test, so a link that is
// shown is also one that opens. QUrl lowercases scheme and host, which lets the comparisons be
// exact. The host must equal one of the two names; another subdomain is refused.
bool isReputationLink(std::string_view url) {
  if (url.empty()) return false;
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || !parsed.userInfo().isEmpty()) return false;
  // QUrl reports -1 when the text names no port, so an explicit 443 and no port are treated alike.
  if (parsed.port() != -1 && parsed.port() != 443) return false;
  const QString host = parsed.host();
  return host == QLatin1String("virustotal.com") || host == QLatin1String("www.virustotal.com");
}

// Detections and the status sentence share one total, malicious plus suspicious. With 3 malicious,
// 2 suspicious and 70 engines the cell reads "5/70" and a malicious verdict says "Flagged as
// malicious by 5 engine(s).", not 3.
ReputationSection reputationSection(const halvern_bindings::BinaryReputation& reputation) {
  using halvern_bindings::ReputationVerdict;
  ReputationSection section;
  const std::string flagged = std::to_string(flaggedCount(reputation));
  section.cells = {{"Detections", flagged + "/" + std::to_string(reputation.total_engines)},
                   {"Malicious", std::to_string(reputation.malicious)},
                   {"Suspicious", std::to_string(reputation.suspicious)},
                   {"Harmless", std::to_string(reputation.harmless)}};
  // Clean leaves the status unset, so that verdict has no status line.
  switch (reputation.verdict) {
    case ReputationVerdict::Clean: section.verdict = "clean"; break;
    case ReputationVerdict::Suspicious:
      section.verdict = "suspicious";
      section.status = SectionStatusLine{"exclamationmark.triangle.fill", SectionTone::warning,
                                         "Flagged as suspicious by " + flagged + " engine(s)."};
      break;
    case ReputationVerdict::Malicious:
      section.verdict = "malicious";
      section.status = SectionStatusLine{"exclamationmark.octagon.fill", SectionTone::error,
                                         "Flagged as malicious by " + flagged + " engine(s)."};
      break;
    case ReputationVerdict::Unknown:
      section.verdict = "unknown";
      section.status =
          SectionStatusLine{"questionmark.circle", SectionTone::secondary, "Not present in VirusTotal's corpus."};
      break;
  }
  if (isReputationLink(reputation.permalink)) section.link = reputation.permalink;
  return section;
}

// The six cells come back in a fixed order whatever the report lacks; a missing value becomes a
// word instead of a dropped cell. The tests are for presence, so a parent pid of 0 is shown as
// "0". QString::number ignores the locale, so 12.34 gives "12.3%" with a point everywhere.
std::vector<SectionMetric> inspectionCells(const ProcessInspectionReportModel& report) {
  std::string children;
  for (const auto pid : report.childPids) {
    if (!children.empty()) children += ", ";
    children += std::to_string(pid);
  }
  return {
      {"Owner", sectionValueOr(report.displayName, "Unattributed")},
      {"Parent", report.parentPid ? std::to_string(*report.parentPid) : "Unknown"},
      {"CPU", report.cpuPercent ? QString::number(*report.cpuPercent, 'f', 1).toStdString() + "%" : "Unknown"},
      {"Memory", report.memoryBytes ? MonitorByteFormatters::binary().format(*report.memoryBytes) : "Unknown"},
      {"Children", children.empty() ? "None" : children},
      {"User", sectionValueOr(report.user, "Unknown")},
  };
}

std::optional<SectionBlock> bundleBlock(const ProcessInspectionReportModel& report) {
  if (!report.bundle) return std::nullopt;
  const auto& bundle = *report.bundle;
  const auto version = bundle.versionLabel();
  // A name or a path alone does not make a block; it takes an ID or a version.
  if (!bundle.bundleId && !version) return std::nullopt;
  SectionBlock block;
  block.title = "App package";
  block.detail = bundle.name.value_or("app");
  block.cells = {{"App ID", bundle.bundleId.value_or("Unknown")}, {"Version", version.value_or("Unknown")}};
  block.monospace = bundle.bundlePath;
  return block;
}

std::optional<SectionBlock> signatureBlock(const ProcessInspectionReportModel& report) {
  if (!report.signature) return std::nullopt;
  const auto& signature = *report.signature;
  SectionBlock block;
  block.title = "Package verification";
  block.detail = signature.classificationLabel();
  block.cells.push_back({"Type", block.detail});
  // The engine sends a team or a notarization only where it has one; the cells follow it.
  if (signature.teamId) block.cells.push_back({"Origin", *signature.teamId});
  // Unlike Origin, this cell stays when its value is missing and shows a dash.
  block.cells.push_back({"Package", signature.signingId.value_or(std::string(kSectionDash))});
  // Three states: true gives "Yes", false gives "No", and an absent value leaves the cell out, so
  // "not known" is never shown as "No".
  if (signature.notarized) block.cells.push_back({"Verified package", *signature.notarized ? "Yes" : "No"});
  // Just the first authority of the list is shown; the emptiness test has to come before front().
  if (!signature.authority.empty()) block.extraMetrics.push_back({"Authority", signature.authority.front()});
  // An absent flag counts as not ad hoc, so the warning needs an explicit true.
  if (signature.isAdhoc.value_or(false)) {
    block.lines.push_back({"exclamationmark.triangle.fill", SectionTone::warning,
                           "Ad hoc: no package vouches for it \u2014 unusual for distributed software."});
  }
  if (signature.note) block.lines.push_back({"info.circle", SectionTone::secondary, *signature.note});
  return block;
}

// The match is exact and case-sensitive. A kind that is not listed passes through as its own
// label, so a new kind still shows something.
std::string startupKindLabel(std::string_view kind) {
  if (kind == "launch-daemon") return "systemd service";
  if (kind == "launch-agent") return "systemd user unit";
  if (kind == "user-launch-agent") return "systemd user unit (user)";
  return std::string(kind);
}

std::optional<SectionBlock> startupBlock(const ProcessInspectionReportModel& report) {
  if (!report.startupEntry) return std::nullopt;
  const auto& entry = *report.startupEntry;
  SectionBlock block;
  block.title = "Startup entry";
  block.detail = startupKindLabel(entry.kind);
  if (entry.label) block.extraMetrics.push_back({"Label", *entry.label});
  block.monospace = entry.plistPath;
  return block;
}

// Variables take precedence over a note. An empty variable list is treated like an absent one, so
// with a note it yields note mode; with neither, the section stays as constructed.
EnvironmentSection environmentSection(const ProcessInspectionReportModel& report) {
  EnvironmentSection section;
  if (report.environment && !report.environment->empty()) {
    section.mode = EnvironmentSection::Mode::group;
    // Beside variables the note replaces the count: 12 variables without a note read "12
    // variables", with one the note's text appears instead.
    section.detail = report.environmentNote.value_or(std::to_string(report.environment->size()) + " variables");
    section.variables = *report.environment;
  } else if (report.environmentNote) {
    section.mode = EnvironmentSection::Mode::note;
    section.note = SectionStatusLine{"lock.shield", SectionTone::secondary, *report.environmentNote};
  }
  return section;
}

std::optional<LibrarySection> libraryGroup(const ProcessInspectionReportModel& report) {
  if (!report.loadedDylibs || report.loadedDylibs->empty()) return std::nullopt;
  LibrarySection section;
  // The summary's counts are printed as given and not compared with the rows. A total of 40 with 3
  // third-party and 1 injected reads "40 total · 3 3rd-party · 1 injected"; a zero injected count
  // drops the last part.
  if (const auto& summary = report.dylibSummary) {
    section.detail = std::to_string(summary->total) + " total" + std::string(kSectionDot) +
                     std::to_string(summary->thirdParty) + " 3rd-party";
    if (summary->injected > 0) section.detail += std::string(kSectionDot) + std::to_string(summary->injected) + " injected";
  } else {
    section.detail = std::to_string(report.loadedDylibs->size());
  }
  for (const auto& library : *report.loadedDylibs) {
    // The starting symbol and tone stand for a library that is neither injected nor of the
    // "system" category.
    LibraryRow row{"shippingbox", SectionTone::ready, library.name, library.path, library.injected};
    // An injected library warns whatever its category.
    if (library.injected) {
      row.symbol = "exclamationmark.triangle.fill";
      row.tone = SectionTone::warning;
    } else if (library.category == "system") {
      row.symbol = "lock.shield";
      row.tone = SectionTone::secondary;
    }
    section.rows.push_back(std::move(row));
  }
  return section;
}

InspectionContent inspectionContent(const ProcessInspectionReportModel& report) {
  InspectionContent content;
  content.detail = report.alive ? "alive" : "not visible";
  content.cells = inspectionCells(report);
  content.commandLine = report.commandLine;
  content.bundle = bundleBlock(report);
  content.signature = signatureBlock(report);
  // An empty list is left out like an absent one, so present capabilities have at least one entry.
  if (report.entitlements && !report.entitlements->empty()) content.capabilities = *report.entitlements;
  content.startup = startupBlock(report);
  content.environment = environmentSection(report);
  content.libraries = libraryGroup(report);
  for (const auto& note : report.safetyNotes) {
    content.safetyNotes.push_back({"shield.lefthalf.filled", SectionTone::orange, note});
  }
  return content;
}

// Trimming makes a filter of blanks empty, and filteredOpenResources takes an empty needle as no
// text filter.
std::string openResourceNeedle(std::string_view filter) { return trimmedBlanks(filter).toLower().toStdString(); }

// A resource has to pass both the type and the text filter, and the report's order is kept. The
// text may occur anywhere in the name or the resource type. No row limit applies here; the caller
// cuts the result.
std::vector<ProcessOpenResourceModel> filteredOpenResources(const ProcessOpenResourcesReportModel& report,
                                                            std::string_view filter, OpenResourceTypeFilter type) {
  const std::string needle = openResourceNeedle(filter);
  std::vector<ProcessOpenResourceModel> out;
  for (const auto& resource : report.resources) {
    if (type == OpenResourceTypeFilter::files && resource.isSocket) continue;
    if (type == OpenResourceTypeFilter::sockets && !resource.isSocket) continue;
    // The needle is already lowercase, so both texts must be lowered the same way or capitals in
    // them would never match.
    if (!needle.empty() && !sectionLowered(resource.name).contains(needle) && !sectionLowered(resource.resourceType).contains(needle)) {
      continue;
    }
    out.push_back(resource);
  }
  return out;
}

// The numbers come from the report and not from a filtered list, so typing a filter does not
// change them.
std::string openResourcesHeader(const ProcessOpenResourcesReportModel& report) {
  return std::to_string(report.fileCount) + " files" + std::string(kSectionDot) + std::to_string(report.socketCount) +
         " sockets" + std::string(kSectionDot) + std::to_string(report.returned) + "/" + std::to_string(report.resourceCount) +
         " shown";
}

std::string pivotHelp(const ProcessOpenResourceModel& resource) {
  return std::string("Find every process holding this ") + (resource.isSocket ? "port" : "file");
}

// Takes one optional colon, then one optional sign, then ASCII digits, over the full unsigned
// 32-bit range. ":443" and "+443" give 443, "-0" gives 0 and "-5" gives none. A change here needs
// the same change in holderQueryError, which walks the text in these steps.
std::optional<std::uint32_t> parseHolderPort(std::string_view text) {
  if (text.starts_with(':')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto value = asciiDecimal(text);
  if (!value || (negative && *value != 0)) return std::nullopt;
  return value;
}

// A blank query gives no request in either mode. A path is passed on trimmed but otherwise
// unchecked; the field of the mode not in use holds 0 or an empty string.
std::optional<HolderLookup> holderLookupRequest(std::string_view query, bool isPort) {
  const std::string trimmed = trimmedBlanks(query).toStdString();
  if (trimmed.empty()) return std::nullopt;
  if (!isPort) return HolderLookup{false, 0, trimmed};
  const auto port = parseHolderPort(trimmed);
  if (!port) return std::nullopt;
  return HolderLookup{true, *port, {}};
}

std::optional<HolderQueryError> holderQueryError(std::string_view query, bool isPort) {
  // Asking holderLookupRequest first guarantees that a query that can run never gets an error.
  if (!isPort || holderLookupRequest(query, true)) return std::nullopt;
  const QString all = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
  const QString trimmed = trimmedBlanks(query);
  if (trimmed.isEmpty()) return std::nullopt;
  // Columns count characters of the text as typed, the blanks before it included.
  const auto lead = static_cast<std::size_t>(QStringView(all).left(all.indexOf(trimmed)).toUcs4().size());
  // Code points, the same unit as lead, so a character that takes two UTF-16 units still counts as
  // one column.
  const QList<uint> text = trimmed.toUcs4();
  const auto size = static_cast<std::size_t>(text.size());
  std::size_t at = 0;
  if (text[at] == ':') ++at;
  // A lone colon is treated like an empty field: no lookup and no message.
  if (at == size) return std::nullopt;
  const auto quoted = [](const QString& shown) { return "\u201c" + shown.toStdString() + "\u201d"; };
  // Turns a 0-based index in the trimmed text into a 1-based column of the typed text. For "  80x"
  // lead is 2 and the x has index 2, so the message names column 5.
  const auto error = [&](std::string message, std::size_t index) {
    const std::size_t column = lead + index + 1;
    return HolderQueryError{std::move(message) + " at column " + std::to_string(column), column};
  };
  // Holds the sign's index, or the first digit's when there is no sign, so the later test for '-'
  // works in both cases.
  const std::size_t sign = at;
  if (text[at] == '+' || text[at] == '-') ++at;
  if (at == size) return error("A number is missing after " + quoted(QString(QChar(text[sign]))), at);
  for (std::size_t i = at; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      const auto c = static_cast<char32_t>(text[i]);
      return error("Not a port number: " + quoted(QString::fromUcs4(&c, 1)), i);
    }
  }
  // By now the rest is all digits, so the refusal came from the sign or the size. The sign is
  // tested first: a negative number that is also too large is reported as negative.
  if (text[sign] == '-') return error("A port number is never negative", sign);
  return error("Too large for a port number (at most 4294967295)", at);
}

// A file is looked up by its name. A socket needs a local port: "localhost:52100->remote:443"
// gives the query "52100" and a port lookup. Without one the query is the whole name and lookup
// stays empty, so nothing should start.
PivotDecision pivotDecision(const ProcessOpenResourceModel& resource) {
  if (!resource.isSocket) return {false, resource.name, HolderLookup{false, 0, resource.name}};
  const auto port = localPort(resource.name);
  if (!port) return {true, resource.name, std::nullopt};
  return {true, std::to_string(*port), HolderLookup{true, *port, {}}};
}

std::optional<std::uint32_t> localPort(std::string_view text) {
  // The local side of "local->remote": the text before the first "->".
  std::string_view side = text;
  // Cuts at '>' and takes the first piece that is not empty, skipping any leading '>'. For
  // "host:80->peer:443" the piece is "host:80-"; its trailing '-' is harmless because the numeric
  // run below ends before it.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('>', start), text.size());
    if (end > start) {
      side = text.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  // The last colon is the one before the port, so colons inside an IPv6 address do not matter.
  const std::size_t colon = side.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view rest = side.substr(colon + 1);
  // The run of characters Unicode counts as numeric; only ASCII digits then parse.
  std::int32_t offset = 0;
  // U8_NEXT moves offset past the character it reads, even one that ends the run, so runEnd is
  // updated only after a character is accepted.
  std::int32_t runEnd = 0;
  const auto length = static_cast<std::int32_t>(rest.size());
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(rest.data()), offset, length, c);
    // A negative c marks malformed UTF-8 and ends the run. Other scripts' numerals stay in it on
    // purpose: "80²" is refused as a whole, whereas stopping at ASCII digits would return 80.
    if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
    runEnd = offset;
  }
  return asciiDecimal(rest.substr(0, static_cast<std::size_t>(runEnd)));
}

// Uses the report's own count, which may exceed the rows on display. Just 1 takes the singular, so
// zero reads "0 holders".
std::string holderSummary(const ResourceHoldersReportModel& report) {
  return std::to_string(report.holderCount) + (report.holderCount == 1 ? " holder" : " holders") + " of " +
         report.query;
}

std::string sampleHeader(const ProcessSampleReportModel& report) {
  return std::to_string(report.durationSeconds) + "s" + std::string(kSectionDot) + std::to_string(report.threadCount) +
         " sampled stacks";
}

}  // namespace halvern_ui
