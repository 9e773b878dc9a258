/*
 * Enriches entities with a signing class, an app version and a binary reputation, working on a
 * private copy of the shared caches so that slow checks run without the state lock. A pass begins
 * by copying the caches, applies the three steps to entities, writes its new signing and version
 * results back, and may then start one reputation lookup. The signing step must come before the
 * reputation step, which reads the class it sets. The lookup runs on a detached thread and stores
 * its verdict in the shared state, where a later pass finds it.
 */
#include "halvern/core/adapters/signing_reputation.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "halvern/core/adapters/manager.h"
#include "halvern/model/helpers.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {
namespace {

using halvern_model::EntitySnapshot;

// No identity when the metadata cannot be read. Cached answers are tied to this value, so a file
// replaced at the same path is examined again.
ExecutableIdentity identity_now(const halvern_platform::FileReader& files, const std::string& path) {
  auto metadata = files.metadata(path);
  if (!metadata) return std::nullopt;
  return halvern_reputation::identity_of(*metadata);
}

// Reads through the signing service's own reader when there is one, so identities come from the
// same root as the signature checks; otherwise from the real root.
const halvern_platform::FileReader& files_of(const SigningReputationServices& services) {
  return services.signing ? services.signing->files() : halvern_platform::real_root_reader();
}

// The ".app" bundle that holds path: up to and including the first ".app" before a "/".
std::optional<std::string> bundle_path(const std::string& path) {
  // For "/Applications/Foo.app/Contents/MacOS/Foo" the match is at 17, and the first 21 characters
  // give "/Applications/Foo.app". With nested bundles the outermost one wins.
  const std::size_t at = path.find(".app/");
  if (at == std::string::npos) return std::nullopt;
  return path.substr(0, at + 4);
}

}  // namespace

// Keeps first-seen order without duplicates. The order matters: start_reputation_lookup takes the
// front path.
void SigningReputationPass::add_pending_reputation_lookup(std::string_view path) {
  if (std::find(pending_lookups.begin(), pending_lookups.end(), path) == pending_lookups.end()) {
    pending_lookups.emplace_back(path);
  }
}

EnrichmentTools::EnrichmentTools(halvern_platform::FileReader root, std::string database)
    : signing_(root, database), versions_(runner_, root, database) {}

// Hands out pointers to this object's members, so it must outlive the returned services. The
// fields not named here keep their defaults.
SigningReputationServices EnrichmentTools::services() const {
  return {.signing = &signing_, .versions = &versions_, .runner = &runner_};
}

// Runs under the state lock when called from begin_signing_reputation_pass. The pending list, the
// result maps and the signing budget are not taken from the state; they start at the pass's own
// defaults.
SigningReputationPass copy_signing_reputation(const AdapterState& s) {
  SigningReputationPass pass;
  pass.binary_reputation_enabled = s.binary_reputation_enabled;
  pass.binary_reputation_api_key = s.binary_reputation_api_key;
  pass.last_reputation_lookup_millis = s.last_reputation_lookup_millis;
  pass.signing_cache = s.signing_cache;
  pass.app_version_cache = s.app_version_cache;
  pass.reputation_cache = s.reputation_cache;
  return pass;
}

SigningReputationPass begin_signing_reputation_pass(AdapterStateCell& state) {
  return state.with([](const AdapterState& s) { return copy_signing_reputation(s); });
}

void apply_signing_class(SigningReputationPass& pass, EntitySnapshot& entity,
                         const SigningReputationServices& services) {
  if (!entity.executable_path) return;
  const std::string& path = *entity.executable_path;
  const ExecutableIdentity identity = identity_now(files_of(services), path);
  // A hit needs the same path and the same file identity. It costs no budget, so cached entities
  // are still classified after the budget is spent.
  if (const auto it = pass.signing_cache.find(path); it != pass.signing_cache.end() && it->second.identity == identity) {
    entity.signing_classification = it->second.classification;
    entity.is_adhoc = it->second.is_adhoc;
    return;
  }
  const bool networked = !entity.network_connections.empty();
  // The budget limits fresh checks of entities without connections. Those with connections are
  // checked even at zero and do not draw on it, as the reputation step depends on their class. An
  // entity turned away here keeps its current fields and leaves nothing in the cache.
  if (pass.signing_budget == 0 && !networked) return;

  // Starts as unknown and not ad hoc; this stands when there is no signing service or the check
  // did not start.
  SigningCacheEntry entry{halvern_model::unknown_signing(), false, identity};
  if (services.signing) {
    const auto check = services.signing->check(path);
    if (check.started) {
      std::tie(entry.classification, entry.is_adhoc) =
          halvern_model::classify_signature(check.verified, halvern_reputation::signing_authorities(check.report));
    }
  }
  // Stored twice: the cache serves later entities of this pass with the same path, and the results
  // hold what write_back_signing_reputation copies to the shared state.
  pass.signing_cache[path] = entry;
  pass.signing_results[path] = entry;
  entity.signing_classification = entry.classification;
  entity.is_adhoc = entry.is_adhoc;
  // Cannot wrap below zero, since an entity without connections has already returned when the
  // budget was zero.
  if (!networked) --pass.signing_budget;
}

void apply_app_version(SigningReputationPass& pass, EntitySnapshot& entity,
                       const SigningReputationServices& services) {
  if (entity.entity_kind != halvern_model::EntityKind::App || !entity.executable_path) return;
  const std::string& path = *entity.executable_path;
  // Executables inside one bundle share a key, while the identity is that of the executable
  // itself. A path outside a bundle is its own key.
  const std::string key = bundle_path(path).value_or(path);
  const ExecutableIdentity identity = identity_now(files_of(services), path);
  if (const auto it = pass.app_version_cache.find(key);
      it != pass.app_version_cache.end() && it->second.identity == identity) {
    entity.app_version = it->second.version;
    return;
  }
  AppVersionCacheEntry entry{std::nullopt, identity};
  // Stays true when no package owns the path, so "no version" is remembered too and the owner
  // query is not repeated while the file is unchanged.
  bool settled = true;
  if (services.signing) {
    if (const auto owner = services.signing->owner(path)) {
      // The version service is preferred; the direct query through the runner is used when that
      // service is absent.
      if (services.versions) {
        const auto answer = services.versions->version(owner->stem);
        settled = answer.settled;
        entry.version = answer.version;
      } else if (services.runner) {
        const auto answer = halvern_reputation::query_package_version(*services.runner, owner->stem);
        settled = answer.settled;
        entry.version = answer.version;
      }
    }
  } else {
    settled = false;  // no database reader: nothing known, nothing to remember
  }
  entity.app_version = entry.version;
  // An unsettled answer is shown on this entity but not cached, so the next entity or pass asks
  // again.
  if (!settled) return;
  pass.app_version_cache[key] = entry;
  pass.version_results[key] = std::move(entry);
}

void apply_binary_reputation(SigningReputationPass& pass, EntitySnapshot& entity,
                             const SigningReputationServices& services) {
  // Lookups are limited to executables that have connections and are unsigned or ad hoc signed;
  // others neither read the cache nor join the pending list.
  if (!pass.binary_reputation_enabled || entity.network_connections.empty() || !entity.executable_path) return;
  if (!entity.is_adhoc && entity.signing_classification != "unsigned" && entity.signing_classification != "adhoc") {
    return;
  }
  const std::string& path = *entity.executable_path;
  if (const auto it = pass.reputation_cache.find(path); it != pass.reputation_cache.end()) {
    // A verdict on another file at this path does not describe this one.
    if (it->second.identity && it->second.identity == identity_now(files_of(services), path)) {
      entity.binary_reputation = it->second.reputation;
      return;
    }
  }
  pass.add_pending_reputation_lookup(path);
}

// Merges just the keys this pass worked out, rather than replacing whole maps, so entries that
// others added to the shared caches meanwhile survive. The lock is not taken when there is nothing
// to add.
void write_back_signing_reputation(AdapterStateCell& state, const SigningReputationPass& pass) {
  if (pass.signing_results.empty() && pass.version_results.empty()) return;
  state.with([&](AdapterState& s) {
    for (const auto& [path, entry] : pass.signing_results) s.signing_cache[path] = entry;
    for (const auto& [key, entry] : pass.version_results) s.app_version_cache[key] = entry;
  });
}

void start_reputation_lookup(const SharedAdapterState& state, SigningReputationPass& pass,
                             const SigningReputationServices& services) {
  // The list is emptied whatever happens next. Paths that are not looked up now are queued again
  // by a later pass, as long as they still have no matching cache entry.
  std::vector<std::string> pending = std::move(pass.pending_lookups);
  pass.pending_lookups.clear();
  if (!pass.binary_reputation_enabled) return;
  const std::uint64_t now = halvern_time::now_millis();
  // Zero means no lookup has been made yet, so the first one need not wait.
  if (pass.last_reputation_lookup_millis != 0) {
    // A clock that moved backwards counts as no time elapsed, which holds the lookup back instead
    // of wrapping to a huge value.
    const std::uint64_t since = now > pass.last_reputation_lookup_millis ? now - pass.last_reputation_lookup_millis : 0;
    if (since < kReputationLookupSpacingMillis) return;
  }
  if (pending.empty() || !pass.binary_reputation_api_key) return;
  // Written before the worker starts, so a pass that begins meanwhile already sees the new time
  // and keeps the spacing.
  state->with([&](AdapterState& s) { s.last_reputation_lookup_millis = now; });
  pass.last_reputation_lookup_millis = now;
  ReputationWorkerInput input{pending.front(), *pass.binary_reputation_api_key, state, now,
                              services.reputation_client, files_of(services)};
  // A worker that cannot start stores nothing; the spacing already holds the next try.
  if (services.spawn) {
    (void)services.spawn(std::move(input));
  } else {
    (void)spawn_reputation_lookup(std::move(input));
  }
}

// The input is taken by value and moved into the thread, because the detached worker can outlive
// the pass and the caller's variables.
bool spawn_reputation_lookup(ReputationWorkerInput input) {
  try {
    std::thread(run_reputation_lookup, std::move(input)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void run_reputation_lookup(ReputationWorkerInput input) {
  // Digest and identity come from one call, so the verdict is stored against the file that was
  // hashed.
  const auto hashed = halvern_reputation::hash_file_with_identity(
      input.executable_path, halvern_reputation::DigestAlgorithm::Sha256, input.files);
  if (!hashed) return;  // vanished, unreadable or too large: offered again later
  // Copied before the client settings are moved away below; the not-found branch needs it for the
  // permalink.
  const std::string web_base = input.client.web_base;
  auto outcome = [&] {
    halvern_reputation::VtClient client(std::move(input.api_key), std::move(input.client));
    return client.lookup(hashed->digest, input.started_at_millis);
  }();

  if (auto* found = std::get_if<halvern_reputation::ReputationFound>(&outcome)) {
    // The cast makes the addition run in 64 bits.
    const std::uint64_t detections =
        static_cast<std::uint64_t>(found->reputation.malicious) + found->reputation.suspicious;
    const std::uint32_t total = found->reputation.total_engines;
    input.state->with([&](AdapterState& s) {
      s.reputation_cache[input.executable_path] =
          ReputationCacheEntry{input.started_at_millis, found->reputation, hashed->identity};
    });
    // Emitted after the state call has returned, so the event is not built inside it. With 3
    // malicious, 1 suspicious and 70 engines the field reads "4/70".
    emit_adapter_refresh_event(*input.state, halvern_diagnostics::DiagnosticsLevel::Info,
                               halvern_diagnostics::DiagnosticsSubsystem::Engine, kBinaryReputationEventType,
                               kBinaryReputationMessage, input.started_at_millis,
                               [&](halvern_diagnostics::DiagnosticsEventBuilder builder) {
                                 return std::move(builder)
                                     .field("sha256", hashed->digest)
                                     .field("detections", fmt::format("{}/{}", detections, total));
                               });
    return;
  }
  if (std::holds_alternative<halvern_reputation::ReputationNotFound>(outcome)) {
    // An unknown file is cached as a verdict of its own; otherwise its path would be queued in
    // every pass and take the single lookup slot again and again.
    halvern_model::BinaryReputation unknown;
    unknown.sha256 = hashed->digest;
    unknown.verdict = halvern_model::ReputationVerdict::Unknown;
    unknown.permalink = halvern_reputation::permalink_for(hashed->digest, web_base);
    unknown.checked_at_millis = input.started_at_millis;
    input.state->with([&](AdapterState& s) {
      s.reputation_cache[input.executable_path] =
          ReputationCacheEntry{input.started_at_millis, std::move(unknown), hashed->identity};
    });
  }
  // Rate limited or failed: nothing stored, the path comes back in a later pass.
}

}  // namespace halvern_core::adapters
