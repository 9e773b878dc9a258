// The rule and snooze lists as JSON in the user defaults. Decoding is strict (a missing
// required key, a null, a value of the wrong type or an unknown event fails the whole
// list), so that nothing half-read is ever saved back in place of what the user had.
#include "halvern/ui/automation/automation_store.h"

#include <systemd/sd-journal.h>

#include <QByteArray>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui {
namespace {

using Json = nlohmann::ordered_json;

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string utf8(const QString& text) { return text.toStdString(); }

// A key's value: absent for a missing key, and the value (possibly null) otherwise.
const Json* member(const Json& object, std::string_view key) {
  // The pointer refers into object, so it is valid only while object lives unchanged.
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A missing key, a null and a value of another type all come back as absent; an empty string is a
// valid value.
std::optional<std::string> requiredString(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The canonical 36-character form, hexadecimal digits in either case.
std::optional<QUuid> parseUuid(const std::string& text) {
  // The shape is checked by hand because QUuid::fromString also takes other spellings, such as the
  // 38-character form in braces.
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphen ? c != '-' : !hex) return std::nullopt;
  }
  const QUuid uuid = QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
  // fromString reports failure as the null UUID, so the text itself has to tell a failed
  // conversion from a null UUID that was really stored.
  if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000") return std::nullopt;
  return uuid;
}

// Written in upper case; parseUuid takes either case, so an id stored in lower case reads back as
// the same id.
std::string uuidText(const QUuid& uuid) { return utf8(uuid.toString(QUuid::WithoutBraces).toUpper()); }

// The first seven keys are required. The last four (signingClasses, remoteHostContains,
// budgetMetric, budgetThreshold) may be missing or null and then take their defaults, but a wrong
// type in them still fails the rule.
std::optional<AutomationRule> decodeRule(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto idText = requiredString(object, "id");
  const Json* enabled = member(object, "enabled");
  const auto name = requiredString(object, "name");
  const auto eventText = requiredString(object, "event");
  const auto titleContains = requiredString(object, "titleContains");
  const auto actionText = requiredString(object, "actionKind");
  const auto actionValue = requiredString(object, "actionValue");
  if (!idText || !enabled || !enabled->is_boolean() || !name || !eventText || !titleContains ||
      !actionText || !actionValue) {
    return std::nullopt;
  }
  const auto id = parseUuid(*idText);
  const auto event = fromRawValue<AutomationEvent>(qtext(*eventText));
  const auto actionKind = fromRawValue<AutomationActionKind>(qtext(*actionText));
  // An unknown event or action kind fails the rule, since the record holds these as enumerators
  // and has no place for a foreign text.
  if (!id || !event || !actionKind) return std::nullopt;

  QStringList signingClasses;
  if (const Json* value = member(object, "signingClasses"); value && !value->is_null()) {
    if (!value->is_array()) return std::nullopt;
    for (const Json& element : *value) {
      if (!element.is_string()) return std::nullopt;
      // Kept as text without looking up the class, so a name unknown here survives a load and
      // save. A null inside the array, unlike a null in place of the array, fails the rule.
      signingClasses.push_back(qtext(element.get<std::string>()));
    }
  }
  QString remoteHostContains;
  if (const Json* value = member(object, "remoteHostContains"); value && !value->is_null()) {
    if (!value->is_string()) return std::nullopt;
    remoteHostContains = qtext(value->get<std::string>());
  }
  QString budgetMetric = rawValue(AgentBudgetMetric::costPerHour);
  if (const Json* value = member(object, "budgetMetric"); value && !value->is_null()) {
    if (!value->is_string()) return std::nullopt;
    budgetMetric = qtext(value->get<std::string>());
  }
  double budgetThreshold = 0;
  if (const Json* value = member(object, "budgetThreshold"); value && !value->is_null()) {
    // Integers count as numbers too: a stored 5 becomes 5.0.
    if (!value->is_number()) return std::nullopt;
    budgetThreshold = value->get<double>();
    // A number too large for a double reads as infinity, which no later save could write.
    if (!std::isfinite(budgetThreshold)) return std::nullopt;
  }
  return AutomationRule(*id, enabled->get<bool>(), qtext(*name), *event, qtext(*titleContains), *actionKind,
                        qtext(*actionValue), std::move(signingClasses), std::move(remoteHostContains),
                        std::move(budgetMetric), budgetThreshold);
}

std::optional<NotificationSnooze> decodeSnooze(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto bundleId = requiredString(object, "bundleId");
  const auto displayName = requiredString(object, "displayName");
  const Json* until = member(object, "untilMillis");
  if (!bundleId || !displayName || !until) return std::nullopt;
  // An integer from 0 to 2^64 - 1: a negative number, a fraction or a larger number (which
  // the parser reads as a floating-point value) is no end of a snooze.
  std::uint64_t untilMillis = 0;
  // The parser stores a non-negative integer as unsigned, so 1800000000000 takes this branch. -1
  // is a signed integer and fails the next test; 1.5, and even 1.0, is floating-point and ends in
  // the last branch.
  if (until->is_number_unsigned()) {
    untilMillis = until->get<std::uint64_t>();
  } else if (until->is_number_integer() && until->get<std::int64_t>() >= 0) {
    untilMillis = static_cast<std::uint64_t>(until->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  return NotificationSnooze(qtext(*bundleId), qtext(*displayName), untilMillis);
}

template <class Record, class Decode>
std::optional<std::vector<Record>> decodeList(const QByteArray& bytes, Decode decode) {
  // With exceptions turned off, malformed or empty input yields a discarded value instead of a
  // throw. "[]" is well formed and gives an empty list, which is a success and differs from
  // nullopt.
  const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (document.is_discarded() || !document.is_array()) return std::nullopt;
  std::vector<Record> records;
  records.reserve(document.size());
  for (const Json& element : document) {
    auto record = decode(element);
    // Records decoded so far are dropped: with three elements of which the second is bad, the
    // result is nullopt, not one or two records.
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

// One threshold that is infinite or not a number makes the whole list unencodable, and store then
// writes nothing.
std::optional<QByteArray> encodeRules(const std::vector<AutomationRule>& rules) {
  Json document = Json::array();
  for (const AutomationRule& rule : rules) {
    if (!std::isfinite(rule.budgetThreshold)) return std::nullopt;  // JSON has no such number
    Json signingClasses = Json::array();
    for (const QString& signing : rule.signingClasses) signingClasses.push_back(utf8(signing));
    // The keys must match those decodeRule reads. The ordered JSON type keeps them in this order,
    // so equal rules encode to equal bytes, which the comparison in store relies on to skip
    // decoding.
    document.push_back(Json{{"id", uuidText(rule.id)},
                            {"enabled", rule.enabled},
                            {"name", utf8(rule.name)},
                            {"event", utf8(rawValue(rule.event))},
                            {"titleContains", utf8(rule.titleContains)},
                            {"actionKind", utf8(rawValue(rule.actionKind))},
                            {"actionValue", utf8(rule.actionValue)},
                            {"signingClasses", std::move(signingClasses)},
                            {"remoteHostContains", utf8(rule.remoteHostContains)},
                            {"budgetMetric", utf8(rule.budgetMetric)},
                            {"budgetThreshold", rule.budgetThreshold}});
  }
  // Indent -1 gives the compact form on one line. The replace handler substitutes invalid UTF-8
  // where the default one would throw.
  return QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Always yields a value, as an unsigned integer has no unencodable state; the optional is there to
// fit store.
std::optional<QByteArray> encodeSnoozes(const std::vector<NotificationSnooze>& snoozes) {
  Json document = Json::array();
  for (const NotificationSnooze& snooze : snoozes) {
    document.push_back(Json{{"bundleId", utf8(snooze.bundleId)},
                            {"displayName", utf8(snooze.displayName)},
                            {"untilMillis", snooze.untilMillis}});
  }
  return QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void warnKeptUnreadable(QStringView key) {
  const std::string message = "Halvern: the list stored under " + key.toString().toStdString() +
                              " could not be read; it was kept under " + unreadableKey(key).toStdString() +
                              " before a new list replaced it.";
  // The text goes in as an argument of %s, so a percent sign in a key is not taken for a format.
  // Priority 4 is the syslog level for warnings, and the null pointer ends the field list.
  sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=4", "SYSLOG_IDENTIFIER=halvern", nullptr);
}

// Stores encoded under key; a stored value that does not decode is copied aside first.
template <class Decodes>
void store(UserDefaults& defaults, QStringView key, const std::optional<QByteArray>& encoded, Decodes decodes) {
  if (!encoded) return;
  // The tests run from cheap to costly: decoding happens only when a stored value exists and its
  // bytes differ from the new ones. A readable list is replaced without a copy.
  if (const auto stored = defaults.dataValue(key); stored && *stored != *encoded && !decodes(*stored)) {
    // Must come before the write under key below, which replaces the original bytes.
    defaults.setData(unreadableKey(key), *stored);
    warnKeptUnreadable(key);
  }
  defaults.setData(key, *encoded);
  // A failed write keeps the values in memory and warns; the next save tries again.
  (void)defaults.synchronize();
}

}  // namespace

// For example, "halvern.automationRules" gives "halvern.automationRules.unreadable".
QString unreadableKey(QStringView key) { return key.toString() + QStringLiteral(".unreadable"); }

namespace AutomationStore {

std::vector<AutomationRule> load(const UserDefaults& defaults) {
  const auto stored = defaults.dataValue(kKey);
  if (!stored) return {};
  // The caller cannot tell an undecodable list from an empty one. That is why store looks at the
  // stored bytes again when saving, instead of relying on what load returned.
  return decodeList<AutomationRule>(*stored, decodeRule).value_or(std::vector<AutomationRule>{});
}

void save(const std::vector<AutomationRule>& rules, UserDefaults& defaults) {
  // The check uses the same decoder as load, so the lists copied aside are those that load shows
  // as empty because they failed to decode.
  store(defaults, kKey, encodeRules(rules),
        [](const QByteArray& bytes) { return decodeList<AutomationRule>(bytes, decodeRule).has_value(); });
}

std::vector<AutomationRule> load() { return load(UserDefaults::standard()); }
void save(const std::vector<AutomationRule>& rules) { save(rules, UserDefaults::standard()); }

}  // namespace AutomationStore

namespace NotificationSnoozeStore {

std::vector<NotificationSnooze> load(const UserDefaults& defaults) {
  const auto stored = defaults.dataValue(kKey);
  if (!stored) return {};
  return decodeList<NotificationSnooze>(*stored, decodeSnooze).value_or(std::vector<NotificationSnooze>{});
}

void save(const std::vector<NotificationSnooze>& snoozes, UserDefaults& defaults) {
  // Rules and snoozes have separate keys and decoders, so an unreadable snooze list leaves the
  // rules untouched.
  store(defaults, kKey, encodeSnoozes(snoozes),
        [](const QByteArray& bytes) { return decodeList<NotificationSnooze>(bytes, decodeSnooze).has_value(); });
}

std::vector<NotificationSnooze> load() { return load(UserDefaults::standard()); }
void save(const std::vector<NotificationSnooze>& snoozes) { save(snoozes, UserDefaults::standard()); }

}  // namespace NotificationSnoozeStore

}  // namespace halvern_ui
