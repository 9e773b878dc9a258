/*
 * Keeps a set of keyed values in memory as one JSON object and stores it as a file in a private
 * folder. The constructor reads the file once; from then on the getters and setters work on
 * memory, and only synchronize writes. A file that cannot be used is moved aside, or, failing
 * that, writing is switched off for the life of the object. Problems go to the warning sink, not
 * to exceptions.
 */
#include "halvern/ui/settings/user_defaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cerrno>
#include <cstring>

#include "halvern/platform/clock.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/private_file.h"
#include "journal_warning.h"
#include "xdg_paths.h"

namespace halvern_ui {
namespace {

constexpr const char* kFileName = "defaults.json";
// JSON has no type for bytes, so they are stored as an object with this one member, which tells
// them apart from ordinary text.
constexpr QStringView kDataKey = u"$data";
// Far beyond any real settings file; a larger one is damage, not settings.
constexpr std::size_t kLargestFile = 16 * 1024 * 1024;

std::string shown(const std::filesystem::path& path) {
  return path.string();
}

// The whole file, or why it cannot be had.
std::expected<QByteArray, std::string> readWhole(int fd) {
  QByteArray bytes;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing is lost by trying again.
      if (errno == EINTR) continue;
      return std::unexpected(halvern_platform::os_error_text(errno));
    }
    if (n == 0) return bytes;
    // Tested before appending, so the buffer stays within the limit; a file of exactly 16 MiB is
    // still accepted.
    if (bytes.size() + n > static_cast<qsizetype>(kLargestFile)) {
      return std::unexpected(std::string("larger than 16 MiB"));
    }
    bytes.append(buffer, n);
  }
}

}  // namespace

struct UserDefaults::State {
  std::filesystem::path folder;
  WarningSink warn;
  QJsonObject values;
  // False when a file that could not be used could not be moved aside either: it is
  // never written over.
  bool writable = true;
  bool failing = false;  // the last rewrite failed (warned once until one succeeds)
  bool leftoversCleared = false;
  std::uint64_t synchronizations = 0;

  void load();
  void setAside(const halvern_platform::PrivateFolder& dir, const std::string& reason);
};

void UserDefaults::State::load() {
  struct stat st {};
  // Only a missing folder ends quietly. Other errors go on to open, whose failure is reported.
  if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) return;  // nothing stored yet
  auto dir = halvern_platform::PrivateFolder::open(folder);
  if (!dir) {
    writable = false;
    warn("Halvern: the settings folder " + shown(folder) + " cannot be opened (" + dir.error() +
         "); the settings start from their defaults and are not saved.");
    return;
  }
  // Looks at the entry itself, not at a link's target, so a dangling link counts as a file that is
  // there and not as nothing stored.
  if (::fstatat(dir->descriptor(), kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    setAside(*dir, halvern_platform::os_error_text(errno));
    return;
  }
  auto fd = dir->open_file(kFileName, halvern_platform::FileAccess::Read,
                           halvern_platform::IfMissing::Fail);
  if (!fd) {
    setAside(*dir, fd.error());
    return;
  }
  auto bytes = readWhole(fd->get());
  if (!bytes) {
    setAside(*dir, bytes.error());
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    setAside(*dir, error.errorString().toStdString() + " at byte " + std::to_string(error.offset));
    return;
  }
  if (!document.isObject()) {
    setAside(*dir, "not a JSON object");
    return;
  }
  // Reached only after all checks have passed; on the earlier exits values stays empty and the
  // getters give nothing.
  values = document.object();
}

// Keeps the bad file under a new name so that the next synchronize can write a fresh one. Renaming
// needs rights on the folder, not on the file, so even an unreadable file can be moved.
void UserDefaults::State::setAside(const halvern_platform::PrivateFolder& dir,
                                   const std::string& reason) {
  const std::string file = shown(folder / kFileName);
  std::uint64_t millis = halvern_platform::unix_millis(halvern_platform::system_clock());
  for (int attempt = 0; attempt < 100; ++attempt, ++millis) {
    std::string aside(kFileName);  // appended in place, as GCC 12 misreads a chain of +
    aside += ".unreadable-";
    aside += std::to_string(millis);
    // RENAME_NOREPLACE protects a file set aside earlier. If the name ending in 1000 is taken, the
    // next try ends in 1001; other errors would not go away with another name and end the loop.
    if (::renameat2(dir.descriptor(), kFileName, dir.descriptor(), aside.c_str(), RENAME_NOREPLACE) == 0) {
      warn("Halvern: the settings file " + file + " could not be used (" + reason + "); it was kept as " +
           shown(folder / aside) + ", and the settings start from their defaults.");
      return;
    }
    if (errno != EEXIST) break;
  }
  const std::string moveError = halvern_platform::os_error_text(errno);
  writable = false;
  warn("Halvern: the settings file " + file + " could not be used (" + reason +
       ") nor moved aside (" + moveError + "); it is left as it is, and the settings start from " +
       "their defaults and are not saved.");
}

UserDefaults::UserDefaults(std::filesystem::path folder, WarningSink warn)
    : state_(std::make_unique<State>()) {
  // load uses both the folder and the sink, so they must be set first.
  state_->folder = std::move(folder);
  state_->warn = warn ? std::move(warn) : WarningSink(journalWarning);
  state_->load();
}

// Defined here because the unique_ptr needs the complete State to delete it.
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
  // Built on the first call, so the environment is read then and later changes to it have no
  // effect.
  static UserDefaults defaults(standardFolder(halvern_platform::process_environment()));
  return defaults;
}

std::filesystem::path UserDefaults::standardFolder(const halvern_platform::EnvironmentLookup& environment) {
  return xdg::configHome(environment) / "Halvern";
}

const std::filesystem::path& UserDefaults::folder() const {
  return state_->folder;
}

std::filesystem::path UserDefaults::filePath() const {
  return state_->folder / kFileName;
}

bool UserDefaults::contains(QStringView key) const {
  return state_->values.contains(key);
}

// No conversion between types: a stored 1 or "true" gives nothing, and the caller's default
// applies.
std::optional<bool> UserDefaults::boolValue(QStringView key) const {
  const QJsonValue value = state_->values.value(key);
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

std::optional<double> UserDefaults::doubleValue(QStringView key) const {
  const QJsonValue value = state_->values.value(key);
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

std::optional<QString> UserDefaults::stringValue(QStringView key) const {
  const QJsonValue value = state_->values.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(QStringView key) const {
  const QJsonValue value = state_->values.value(key);
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue encoded = object.value(kDataKey);
  // An object with further members is not taken for data.
  if (object.size() != 1 || !encoded.isString()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::move(decoded.decoded);
}

// Like the other setters and remove, this changes memory only; synchronize makes it last.
void UserDefaults::setBool(QStringView key, bool value) {
  state_->values.insert(key, value);
}

// JSON has no NaN or infinity; Qt writes them as null, which doubleValue reads back as nothing.
void UserDefaults::setDouble(QStringView key, double value) {
  state_->values.insert(key, value);
}

void UserDefaults::setString(QStringView key, const QString& value) {
  state_->values.insert(key, value);
}

void UserDefaults::setData(QStringView key, const QByteArray& value) {
  QJsonObject object;
  object.insert(kDataKey, QString::fromLatin1(value.toBase64()));
  state_->values.insert(key, object);
}

void UserDefaults::remove(QStringView key) {
  state_->values.remove(key);
}

bool UserDefaults::synchronize() {
  State& s = *state_;
  if (!s.writable) return false;  // warned when the file was found unusable
  const std::string file = shown(s.folder / kFileName);
  auto fail = [&](const std::string& error) {
    // One warning per run of failures; the next success clears the flag.
    if (!s.failing) {
      s.warn("Halvern: the settings could not be saved to " + file + " (" + error +
             "); the file keeps what it held.");
    }
    s.failing = true;
    return false;
  };
  auto dir = halvern_platform::PrivateFolder::create(s.folder);
  if (!dir) return fail(dir.error());
  // The folder is the application's own; whatever made it wider, it is the user's alone.
  struct stat st {};
  // A folder at 0755 becomes 0700; bits the owner lacks are not added.
  if (::fstat(dir->descriptor(), &st) == 0 && (st.st_mode & 077) != 0) {
    (void)::fchmod(dir->descriptor(), st.st_mode & 0700);
  }
  // Done once per object, before its first temporary file exists.
  if (!s.leftoversCleared) {
    (void)dir->remove_leftover_temporaries(kFileName);
    s.leftoversCleared = true;
  }
  auto replacement = halvern_platform::ReplacementFile::create(*dir, kFileName);
  if (!replacement) return fail(replacement.error());
  const QByteArray bytes = QJsonDocument(s.values).toJson(QJsonDocument::Indented);
  if (auto written = replacement->write(std::string_view(bytes.constData(), bytes.size())); !written) {
    return fail(written.error());
  }
  if (auto committed = replacement->commit(); !committed) return fail(committed.error());
  s.failing = false;
  // Counts successful rewrites only.
  ++s.synchronizations;
  return true;
}

std::uint64_t UserDefaults::synchronizations() const {
  return state_->synchronizations;
}

}  // namespace halvern_ui
