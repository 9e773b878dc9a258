// halvern/core/adapters/signing_reputation.h
//
// The enrichment steps that describe an entity's executable: its signing class (from
// the package database), its application version (the owning package's version) and
// its binary reputation, plus the one background reputation lookup a pass may start.
//
// Call order within one enrichment pass, over the entities in order:
//
//   auto pass = begin_signing_reputation_pass(*state);         // copies, under the lock
//   for (auto& entity : entities) {
//     apply_signing_class(pass, entity, services);             // signing
//     apply_app_version(pass, entity, services);               // version
//     apply_binary_reputation(pass, entity, services);         // reputation (after signing)
//   }
//   write_back_signing_reputation(*state, pass);               // with the other write-backs
//   start_reputation_lookup(state, pass, services);            // last
//
// No lock is held while the steps run; they read files and run dpkg-query. Cache
// entries carry the executable's identity (device, inode, size, modification time): a
// different identity at the same path is a miss, and the new result replaces the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/core/adapters/state.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/file_reader.h"
#include "halvern/reputation/dpkg_signing.h"
#include "halvern/reputation/vt_client.h"

namespace halvern_core::adapters {

// Signing checks per pass for entities without network connections.
inline constexpr std::uint32_t kSigningCheckBudget = 4;
// Least time between two reputation lookup starts.
inline constexpr std::uint64_t kReputationLookupSpacingMillis = 16'000;

inline constexpr std::string_view kBinaryReputationEventType = "binary-reputation";
inline constexpr std::string_view kBinaryReputationMessage = "VirusTotal reputation resolved for a risky binary.";

// What the reputation worker is given; it owns all of it.
struct ReputationWorkerInput {
  std::string executable_path;
  std::string api_key;
  SharedAdapterState state;
  std::uint64_t started_at_millis = 0;
  halvern_reputation::VtClientOptions client = {};  // the service's endpoints
  halvern_platform::FileReader files = {};          // where the executable is read
};

// Starts a lookup worker; false when it could not start (nothing is then stored).
using ReputationSpawner = std::function<bool(ReputationWorkerInput)>;

// What the steps use; production passes the adapter manager's long-lived
// EnrichmentTools, so the package index and the version answers serve every pass.
struct SigningReputationServices {
  const halvern_reputation::DpkgSigning* signing = nullptr;
  // Versions by package, remembered; none: each miss runs dpkg-query through runner.
  const halvern_reputation::DpkgVersions* versions = nullptr;
  halvern_platform::CommandRunner* runner = nullptr;
  halvern_reputation::VtClientOptions reputation_client = {};
  ReputationSpawner spawn = {};  // none: spawn_reputation_lookup
};

// One pass's copies of the settings and caches, its budget, its results and its
// pending lookups.
struct SigningReputationPass {
  bool binary_reputation_enabled = false;
  std::optional<std::string> binary_reputation_api_key;
  std::uint64_t last_reputation_lookup_millis = 0;
  std::map<std::string, SigningCacheEntry> signing_cache;
  std::map<std::string, AppVersionCacheEntry> app_version_cache;
  std::map<std::string, ReputationCacheEntry> reputation_cache;

  std::uint32_t signing_budget = kSigningCheckBudget;
  std::map<std::string, SigningCacheEntry> signing_results;      // written back
  std::map<std::string, AppVersionCacheEntry> version_results;   // written back
  std::vector<std::string> pending_lookups;                       // in first-seen order

  // Appends path unless it is already pending.
  void add_pending_reputation_lookup(std::string_view path);
};

// The tools the signing and version steps keep for the engine's life: the package
// database reader with its index, the runner and the remembered package versions.
class EnrichmentTools {
 public:
  EnrichmentTools() : EnrichmentTools(halvern_platform::FileReader{}) {}
  explicit EnrichmentTools(halvern_platform::FileReader root,
                           std::string database = std::string(halvern_reputation::kDpkgDatabase));
  EnrichmentTools(const EnrichmentTools&) = delete;
  EnrichmentTools& operator=(const EnrichmentTools&) = delete;

  [[nodiscard]] SigningReputationServices services() const;
  [[nodiscard]] const halvern_reputation::DpkgSigning& signing() const { return signing_; }
  [[nodiscard]] const halvern_reputation::DpkgVersions& versions() const { return versions_; }

 private:
  mutable halvern_platform::SystemCommandRunner runner_;
  halvern_reputation::DpkgSigning signing_;
  halvern_reputation::DpkgVersions versions_;
};

// The pass's copies of the settings and caches; call with the state lock held.
[[nodiscard]] SigningReputationPass copy_signing_reputation(const AdapterState& state);
// The same, taking the lock.
[[nodiscard]] SigningReputationPass begin_signing_reputation_pass(AdapterStateCell& state);

// Signing class and ad-hoc flag of the entity's executable, from the pass's cache or a
// package check. Checks of entities without network connections spend the budget;
// when it is spent they keep the values they have.
void apply_signing_class(SigningReputationPass& pass, halvern_model::EntitySnapshot& entity,
                         const SigningReputationServices& services);

// For an app with an executable: the version of the package that owns it (keyed by the
// ".app" bundle path when the executable lies in one, else by the executable path).
// A dpkg-query run past its deadline leaves the version absent and is not remembered.
void apply_app_version(SigningReputationPass& pass, halvern_model::EntitySnapshot& entity,
                       const SigningReputationServices& services);

// For a network-active executable nobody vouches for ("unsigned", "adhoc" or ad hoc),
// with consent: the known reputation, else the path joins the pending lookups.
void apply_binary_reputation(SigningReputationPass& pass, halvern_model::EntitySnapshot& entity,
                             const SigningReputationServices& services);

// Stores the pass's signing and version results in the state's caches.
void write_back_signing_reputation(AdapterStateCell& state, const SigningReputationPass& pass);

// At the end of the pass: with consent, a key, a pending path and 16 s since the last
// start, stores the start time and then starts one worker for the first pending path.
// The pending list is used up either way.
void start_reputation_lookup(const SharedAdapterState& state, SigningReputationPass& pass,
                             const SigningReputationServices& services);

// Runs the worker on a detached thread that holds its own handle of the state and its
// own copy of the key; false when the thread could not be started.
[[nodiscard]] bool spawn_reputation_lookup(ReputationWorkerInput input);

// The worker's body: hash, look up, and store a found report (then record
// "binary-reputation", outside the lock) or, for a digest the service does not know, a
// verdict unknown with zero counts and the report link. Anything else stores nothing.
void run_reputation_lookup(ReputationWorkerInput input);

}  // namespace halvern_core::adapters
