// The privacy filter of JSON exports: by member names and string patterns, schema-free.
#include <pwd.h>
#include <unistd.h>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "halvern/model/command_text.h"
#include "halvern/platform/secret_text.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/format/platform_json.h"

namespace halvern_ui {
namespace {

// Filters a JSON export by privacy tier, looking at member names and string contents instead of a
// schema. exportControlledJson parses the text, exportControlledValue picks the route for the
// tier, filteredValue walks the tree, and the result is written back as JSON. The full tier skips
// all of this; redacted puts markers in place of sensitive values, while the remaining route often
// keeps a reduced form such as a file name or a host. Names are compared after exportKeyName has
// folded them, so the name checks expect that form.
constexpr std::string_view kRedacted = "<redacted>";
constexpr std::string_view kRedactedHost = "<redacted host>";
constexpr std::string_view kRedactedPath = "<redacted path>";
constexpr std::string_view kSensitiveEventOperator = "<sensitive event>";
constexpr std::string_view kSensitiveEventRedacted = "<redacted sensitive event>";

// Compared with the whole folded name, so entries must be lower case without "_" or "-". "ports"
// stands only here and not among the parts, so a name like "transports" does not match.
constexpr std::array<std::string_view, 14> kSensitiveNames = {
    "commandline", "cwd", "executablepath", "frontmostwindowtitle", "activewindowtitle",
    "windowtitle", "workspacepath", "reporoot", "sessionid", "telemetryendpoint",
    "path", "url", "ports", "entitiespreview"};
// Matched anywhere inside the folded name: "workspace_id" becomes "workspaceid" and matches
// through "workspace".
constexpr std::array<std::string_view, 7> kSensitiveParts = {
    "command", "windowtitle", "workspace", "repo", "endpoint", "executable", "path"};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A folder as a substring marker: its path with one trailing "/", none for "/" itself.
std::optional<std::string> folderMarker(const std::string& folder) {
  std::string marker = folder;
  while (marker.size() > 1 && marker.back() == '/') marker.pop_back();
  // "/" is refused because as a marker it would match any text with a slash, and a relative folder
  // is refused too. The closing slash keeps "/srv/app" from matching "/srv/apple/x".
  if (marker.size() <= 1 || marker.front() != '/') return std::nullopt;
  return marker + "/";
}

struct LocalFolders {
  // Texts holding one of them name a file in someone's home folder.
  std::vector<std::string> home{"/Users/", "/home/", "/root/"};
  // Texts holding one of them name a runtime or temporary file.
  std::vector<std::string> runtime{"/var/", "/run/user/"};
};

// Built once, on first use, and then shared; a later change of the account's home or the temporary
// folder is not seen.
const LocalFolders& localFolders() {
  static const LocalFolders folders = [] {
    LocalFolders out;
    // The account's own home, not $HOME: that is what its paths hold.
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 and still find no entry, hence the separate check of found. pw_dir
    // points into buffer, so the marker is copied out while buffer is alive. On failure the fixed
    // home markers remain.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      if (auto marker = folderMarker(found->pw_dir)) out.home.push_back(*marker);
    }
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    // Without a usable temporary folder the fixed runtime markers remain.
    if (!error) {
      if (auto marker = folderMarker(temp.string())) out.runtime.push_back(*marker);
    }
    return out;
  }();
  return folders;
}

bool containsAny(std::string_view text, const std::vector<std::string>& markers) {
  return std::any_of(markers.begin(), markers.end(),
                     [&](const std::string& marker) { return contains(text, marker); });
}

// The last component of a file path, trailing "/" ignored ("" for "/" or "").
std::string lastPathComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathForm(std::string_view text) {
  std::string path(text);
  for (auto at = path.find("file://"); at != std::string::npos; at = path.find("file://", at)) {
    path.erase(at, 7);
  }
  const std::string last = lastPathComponent(path);
  if (last.empty()) return std::string(kRedactedPath);
  return ".../" + last;
}

// Paths as both tiers recognise them inside a text: a home, runtime or temporary folder,
// or a socket's name.
bool mentionsLocalPath(std::string_view text) {
  const LocalFolders& folders = localFolders();
  return containsAny(text, folders.home) || containsAny(text, folders.runtime) || contains(text, ".sock");
}

// Only a boolean true counts; a missing member, a string "true" or a number leaves the object an
// ordinary one.
bool isSensitiveEvent(const ExportJson& object) {
  const auto found = object.find("sensitive");
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// Folds the spellings of one name together: "executable_path", "executable-path" and
// "executablePath" all become "executablepath". Only ASCII letters are lowered, so the result does
// not depend on the locale.
std::string ExportController::exportKeyName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '_' || c == '-') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// key must already be folded by exportKeyName; a raw "sessionId" would miss the "sessionid" entry.
// An empty key, as the document root has, is never sensitive.
bool ExportController::isSensitiveExportKey(std::string_view key) {
  if (key.empty()) return false;
  if (std::find(kSensitiveNames.begin(), kSensitiveNames.end(), key) != kSensitiveNames.end()) return true;
  return std::any_of(kSensitiveParts.begin(), kSensitiveParts.end(),
                     [&](std::string_view part) { return contains(key, part); });
}

bool ExportController::shouldRedactStringValue(std::string_view value, std::string_view key) {
  // An empty string has nothing to hide by its content. Under a sensitive name the redacted tier
  // replaces it all the same, because filteredValue checks the name before it gets here.
  if (value.empty()) return false;
  if (isSensitiveExportKey(key)) return true;
  if (value.starts_with("/") || value.starts_with("file://") || value.starts_with("http://") ||
      value.starts_with("https://")) {
    return true;
  }
  return mentionsLocalPath(value);
}

std::string ExportController::sanitizedHostString(std::string_view text) {
  const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  // Only scheme and host are put back together, so user name, port, path and query drop out. Text
  // that does not parse strictly or has no host, such as a bare file name, becomes the host marker
  // as a whole.
  if (!url.isValid() || url.host().isEmpty()) return std::string(kRedactedHost);
  const QString scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
  return (scheme + QStringLiteral("://") + url.host()).toStdString();
}

// The order of the checks decides when a name matches several: "commandpath" is handled as a
// command and "workspaceurl" as a URL. Checks on the value's own form come last, for names that
// settle nothing.
std::string ExportController::sanitizedOperatorStringValue(std::string_view value, std::string_view key) {
  if (value.empty()) return std::string(value);
  if (contains(key, "windowtitle") || key == "message") return std::string(kRedacted);
  if (contains(key, "command")) {
    // Keeps the program's name and drops its folder and arguments: "  /usr/bin/python3 run.py"
    // gives "python3". Text made only of spaces gives the word "command".
    const auto begin = value.find_first_not_of(' ');
    if (begin == std::string_view::npos) return "command";
    const auto end = value.find(' ', begin);
    const std::string_view program = value.substr(begin, end == std::string_view::npos ? end : end - begin);
    const std::string last = lastPathComponent(program);
    // A program given as "/" alone has no name to keep.
    return last.empty() ? std::string(kRedactedPath) : last;
  }
  if (contains(key, "url") || contains(key, "endpoint")) return sanitizedHostString(value);
  if (contains(key, "path") || contains(key, "cwd") || contains(key, "workspace") || contains(key, "repo")) {
    return pathForm(value);
  }
  if (key == "ports" || key == "sessionid") return std::string(kRedacted);
  if (value.starts_with("http://") || value.starts_with("https://")) return sanitizedHostString(value);
  // No rule by name or by form has matched at this point, so the text stays as it is.
  if (!value.starts_with("/") && !value.starts_with("file://") && !mentionsLocalPath(value)) {
    return std::string(value);
  }
  return pathForm(value);
}

ExportJson ExportController::redactSensitiveFieldsOperatorMode(const ExportJson* fields) {
  ExportJson out = ExportJson::array();
  // A missing list, a value that is no array, or a single element that is no object gives an empty
  // array, so a list of unexpected shape is dropped whole.
  if (fields == nullptr || !fields->is_array() ||
      !std::all_of(fields->begin(), fields->end(), [](const ExportJson& f) { return f.is_object(); })) {
    return out;
  }
  for (const ExportJson& field : *fields) {
    const auto key = field.find("key");
    const std::string name = key != field.end() && key->is_string() ? key->get<std::string>() : "field";
    const auto value = field.find("value");
    // Each field is rebuilt from key and value alone, so other members disappear. A value that is
    // not a string comes out as "": the number 5 is not carried over.
    const std::string text = value != field.end() && value->is_string() ? value->get<std::string>() : "";
    out.push_back(
        {{"key", name}, {"value", withoutSecrets(sanitizedOperatorStringValue(text, exportKeyName(name)))}});
  }
  return out;
}

namespace {

// The tier's rules by member name and string pattern, value by value.
ExportJson filteredValue(const ExportJson& value, ExportPrivacyTier tier, std::optional<std::string_view> key) {
  const std::string name = ExportController::exportKeyName(key.value_or(std::string_view()));
  const bool redacted = tier == ExportPrivacyTier::redacted;
  // Comes before any look at the value's type, so a number, a null or a whole object under a
  // sensitive name collapses into the one marker string.
  if (redacted && ExportController::isSensitiveExportKey(name)) return std::string(kRedacted);
  if (value.is_object()) {
    const bool sensitiveEvent = isSensitiveEvent(value);
    ExportJson out = ExportJson::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Only message and fields of a sensitive event get special treatment; its other members go
      // through the ordinary rules.
      if (sensitiveEvent && it.key() == "message") {
        out[it.key()] = std::string(redacted ? kSensitiveEventRedacted : kSensitiveEventOperator);
      } else if (sensitiveEvent && it.key() == "fields") {
        out[it.key()] = redacted ? ExportJson::array() : ExportController::redactSensitiveFieldsOperatorMode(&*it);
      } else {
        out[it.key()] = filteredValue(*it, tier, it.key());
      }
    }
    return out;
  }
  if (value.is_array()) {
    ExportJson out = ExportJson::array();
    // Elements inherit the array's name, so each string in a "paths" list is judged as a path.
    for (const ExportJson& element : value) out.push_back(filteredValue(element, tier, key));
    return out;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!redacted) {
      if (ExportController::isSensitiveExportKey(name) || ExportController::shouldRedactStringValue(text, name)) {
        return ExportController::withoutSecrets(ExportController::sanitizedOperatorStringValue(text, name));
      }
      return ExportController::withoutSecrets(text);
    }
    return ExportController::shouldRedactStringValue(text, name) ? ExportJson(std::string(kRedacted))
                                                                 : ExportController::withoutSecrets(text);
  }
  // Numbers, booleans and null pass unchanged, unless the redacted tier has already replaced them
  // because of their name.
  return value;
}

}  // namespace

ExportJson ExportController::exportControlledValue(const ExportJson& value, ExportPrivacyTier tier,
                                                   std::optional<std::string_view> key,
                                                   const halvern_model::CommandTexts& known) {
  if (tier == ExportPrivacyTier::full) return value;
  if (tier != ExportPrivacyTier::redacted) return filteredValue(value, tier, key);
  // Command text goes first, while the command lines it is compared with are still there.
  ExportJson stripped = value;
  halvern_model::strip_command_text(stripped, known, kRedacted);
  return filteredValue(stripped, tier, key);
}

// Secrets inside a text that survives the filter (a command line in a component's
// detail, a summary, a note) lose their values; option names and the rest stay.
ExportJson ExportController::withoutSecrets(ExportJson value) {
  if (value.is_string()) {
    // Masks in place on the by-value parameter, so the caller's value changes only if it was moved
    // in.
    halvern_platform::secrets::mask_command_line(value.get_ref<std::string&>(), kRedacted);
  } else if (value.is_structured()) {
    // Iterating an object visits its member values; the member names are left alone.
    for (ExportJson& element : value) element = withoutSecrets(std::move(element));
  }
  return value;
}

std::expected<ExportJson, std::string> ExportController::exportControlledDocument(
    std::string_view text, ExportPrivacyTier tier, const halvern_model::CommandTexts& known) {
  // Parsing is the only step here that reports an error. The root goes in without a name, so it is
  // judged by its content.
  auto parsed = readPlatformJson(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return exportControlledValue(*parsed, tier, std::nullopt, known);
}

std::string ExportController::exportControlledJson(std::string_view text, ExportPrivacyTier tier,
                                                   const halvern_model::CommandTexts& known) {
  // Returned without parsing, so the full tier keeps the exact bytes, even of text that is not
  // valid JSON.
  if (tier == ExportPrivacyTier::full) return std::string(text);
  // Never the text itself: what cannot be filtered leaves as an empty document.
  auto filtered = exportControlledDocument(text, tier, known);
  if (!filtered) return std::string(kUnfilterableDocument);
  auto written = writePlatformJson(*filtered);
  if (!written) return std::string(kUnfilterableDocument);
  return std::move(*written);
}

}  // namespace halvern_ui
