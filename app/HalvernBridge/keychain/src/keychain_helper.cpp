#include "halvern/bridge/keychain/keychain_helper.h"

#include <libsecret/secret.h>
#include <string.h>

#include "halvern/app/application_id.h"

namespace halvern_bridge {
namespace {

// Items also carry the schema's name ("xdg:schema"), and lookups match it, so only the
// items this application made are ever read, replaced or removed.
const SecretSchema& keychainSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = halvern_app::kApplicationId.data();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;  // the rest stays zero: the end of the attribute list
  }();
  return schema;
}

const char* serviceAttribute() {
  return halvern_app::kApplicationId.data();
}

// Valid UTF-8 without NUL bytes: what an attribute or a secret text can hold.
bool isText(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) == TRUE;
}

// White space and line breaks in the Unicode sense: the separators (Zs, Zl, Zp) and the
// control characters tab to carriage return and next line.
bool isBlank(gunichar c) {
  return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

std::string_view trimmedText(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && isBlank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* previous = g_utf8_find_prev_char(begin, end);
    if (!previous || !isBlank(g_utf8_get_char(previous))) break;
    end = previous;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

// libsecret keeps one proxy of the Secret Service per process, bound to the daemon that
// answered first: once that daemon restarts, every call through it fails. After a failed
// call the proxy is therefore dropped and the call made once more over a fresh one.
template <class Call>
auto callWithReconnect(Call call) {
  GError* error = nullptr;
  auto result = call(&error);
  if (!error) return std::make_pair(result, true);
  g_error_free(error);
  error = nullptr;
  secret_service_disconnect();
  result = call(&error);
  const bool succeeded = error == nullptr;
  if (error) g_error_free(error);
  return std::make_pair(result, succeeded);
}

// The number of the account's items, locked ones included; -1 when the service cannot
// tell. Asked of the service by object path only: no item objects are made.
int itemsLeft(const std::string& account) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_error_free(error);
    return -1;
  }
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "xdg:schema", keychainSchema().name);
  g_variant_builder_add(&attributes, "{ss}", "service", serviceAttribute());
  g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
  GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(service), "SearchItems",
                                           g_variant_new("(a{ss})", &attributes),
                                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(service);
  if (!reply) {
    g_error_free(error);
    return -1;
  }
  GVariant* unlocked = nullptr;
  GVariant* locked = nullptr;
  g_variant_get(reply, "(@ao@ao)", &unlocked, &locked);
  const auto count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return count;
}

}  // namespace

bool KeychainHelper::store(std::string_view value, std::string_view account) {
  if (!isText(value) || !isText(account)) return false;
  const std::string_view secret = trimmedText(value);
  if (secret.empty()) return remove(account);
  std::string secretText(secret);
  const std::string accountText(account);
  const std::string label = "Halvern: " + accountText;
  // Stored over the item with the same attributes, in place: the old secret stays until
  // the new one is there, and stays when storing fails.
  const auto [stored, succeeded] = callWithReconnect([&](GError** error) {
    return secret_password_store_sync(&keychainSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      secretText.c_str(), nullptr, error, "service",
                                      serviceAttribute(), "account", accountText.c_str(), nullptr);
  });
  ::explicit_bzero(secretText.data(), secretText.size());
  return succeeded && stored == TRUE;
}

std::optional<std::string> KeychainHelper::retrieve(std::string_view account) {
  if (!isText(account)) return std::nullopt;
  const std::string accountText(account);
  const auto [found, succeeded] = callWithReconnect([&](GError** error) {
    return secret_password_lookup_sync(&keychainSchema(), nullptr, error, "service",
                                       serviceAttribute(), "account", accountText.c_str(), nullptr);
  });
  if (!succeeded || !found) {
    if (found) secret_password_free(found);
    return std::nullopt;
  }
  std::optional<std::string> text;
  if (g_utf8_validate(found, -1, nullptr)) text.emplace(found);
  secret_password_free(found);  // wipes libsecret's copy
  return text;
}

bool KeychainHelper::remove(std::string_view account) {
  if (!isText(account)) return false;
  const std::string accountText(account);
  // False without an error means nothing matched.
  const auto [removed, succeeded] = callWithReconnect([&](GError** error) {
    return secret_password_clear_sync(&keychainSchema(), nullptr, error, "service",
                                      serviceAttribute(), "account", accountText.c_str(), nullptr);
  });
  (void)removed;
  if (!succeeded) return false;
  // Items of a locked collection are out of the clearing's sight, yet still there.
  return itemsLeft(accountText) == 0;
}

bool KeychainHelper::exists(std::string_view account) {
  const auto text = retrieve(account);
  return text && !text->empty();
}

}  // namespace halvern_bridge
