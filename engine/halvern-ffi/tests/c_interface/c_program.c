/* A C99 caller of libhalvern_ffi.so: the layouts, the interface checks, a real engine
 * over temporary folders, the argument failures a caller can cause, and the handle's
 * last reference given back inside a running call on another thread. Exits 1 on the
 * first failed group after printing every failed check. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "halvern/ffi/halvern_ffi.h"

/* A plain int is enough, because the checks run on the main thread only; run_sample makes none. */
static int failures = 0;

/* Counts a failure and carries on, so code after a check must cope with the condition having been
   false. The do-while makes the macro one statement that is usable after an if without braces. The
   condition is evaluated exactly once, so calls such as mkdir may stand inside it. */
#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                            \
    }                                                                        \
  } while (0)

/* All zero means code 0 and an empty error buffer, which release_buffer accepts. */
static EngineCallStatus fresh_status(void) {
  EngineCallStatus status;
  memset(&status, 0, sizeof status);
  return status;
}

/* Builds a library-owned copy of bytes to pass as an argument. The callers here do not release it
   afterwards, as it is handed over with the call. NULL with length 0 gives the empty buffer. */
static EngineBuffer buffer_of(const uint8_t* bytes, int32_t len) {
  EngineCallStatus status = fresh_status();
  EngineBytes view;
  EngineBuffer buffer;
  view.len = len;
  view.data = bytes;
  buffer = halvern_ffi_enginebuffer_from_bytes(view, &status);
  CHECK(status.code == 0);
  return buffer;
}

static void release_buffer(EngineBuffer buffer) {
  /* The free gets a status of its own, so it cannot overwrite the one the caller is still looking
     at. */
  EngineCallStatus status = fresh_status();
  halvern_ffi_enginebuffer_free(buffer, &status);
  CHECK(status.code == 0);
}

/* Whether the failed call's message is expected; frees the message. */
static int failed_with(EngineCallStatus* status, const char* expected) {
  /* The message has a length and no terminating NUL, so strcmp would not do. The length is
     compared first, which keeps memcmp within the buffer. */
  int same = status->code == 2 && status->error_buf.len == strlen(expected) &&
             memcmp(status->error_buf.data, expected, strlen(expected)) == 0;
  if (!same) {
    fprintf(stderr, "expected code 2 \"%s\", got code %d \"%.*s\"\n", expected, status->code,
            (int)status->error_buf.len, status->error_buf.data ? (const char*)status->error_buf.data : "");
  }
  /* Done whether or not the text matched. The status is then reset, so the caller can use it again
     for the next call. */
  release_buffer(status->error_buf);
  *status = fresh_status();
  return same;
}

/* A success leaves a status alone, whatever it held. */
static uint8_t sentinel_byte = 0;
/* The buffer values are made up and point at a static byte, so a write to any of the fields shows
   up in untouched. This status must never go to release_buffer, because the library did not
   allocate the byte. */
static EngineCallStatus sentinel_status(void) {
  EngineCallStatus status;
  status.code = 0;
  status.error_buf.capacity = 7;
  status.error_buf.len = 3;
  status.error_buf.data = &sentinel_byte;
  return status;
}
static int untouched(const EngineCallStatus* status) {
  return status->code == 0 && status->error_buf.capacity == 7 && status->error_buf.len == 3 &&
         status->error_buf.data == &sentinel_byte;
}

static void sleep_millis(long millis) {
  struct timespec delay;
  delay.tv_sec = millis / 1000;
  /* Splits the time because tv_nsec must stay below one second: 1500 gives 1 second and 500000000
     nanoseconds. */
  delay.tv_nsec = (millis % 1000) * 1000000L;
  nanosleep(&delay, NULL);
}

static int path_exists(const char* path) {
  struct stat info;
  /* lstat does not follow links, so a dangling symbolic link would count as existing too. */
  return lstat(path, &info) == 0;
}

static void check_layout_and_interface(void) {
  unsigned count = 0;
  /* Three 8-byte fields in the order capacity, len, data. */
  CHECK(sizeof(EngineBuffer) == 24 && offsetof(EngineBuffer, len) == 8 && offsetof(EngineBuffer, data) == 16);
  /* The 32-bit len is followed by 4 bytes of padding, so that the pointer starts at 8. */
  CHECK(sizeof(EngineBytes) == 16 && offsetof(EngineBytes, data) == 8);
  /* The code is padded to 8 bytes and the 24-byte buffer follows, which makes 32. */
  CHECK(sizeof(EngineCallStatus) == 32 && offsetof(EngineCallStatus, error_buf) == 8);
  CHECK(halvern_ffi_contract_version() == 29u);
  CHECK(halvern_ffi_contract_version() == HALVERN_FFI_CONTRACT_VERSION);
/* Applied to each entry of the header's checksum list. The entry for kind method and name
   latest_sequence becomes a call of halvern_ffi_checksum_method_monitorengine_latest_sequence(),
   compared with the listed value. Each use also raises count, so an entry dropped from the list or
   added to it is noticed below. */
#define CHECK_CHECKSUM(kind, name, value)                                  \
  CHECK(halvern_ffi_checksum_##kind##_monitorengine_##name() == (value)); \
  ++count;
  /* No semicolon follows, because the macro body brings its own. */
  HALVERN_FFI_CHECKSUMS(CHECK_CHECKSUM)
#undef CHECK_CHECKSUM
  CHECK(count == 54);
  /* The header also has a named constant for this checksum, checked here apart from the list. */
  CHECK(halvern_ffi_checksum_method_monitorengine_latest_sequence() ==
        HALVERN_FFI_CHECKSUM_METHOD_MONITORENGINE_LATEST_SEQUENCE);
}

static char root[64];
/* Both paths are short: root has 21 characters, which makes the sockets 38 and 41 long. That fits
   the roughly 100 bytes a Unix socket address can hold, and also the single length byte used when
   they are encoded. */
static char mcp_socket[128];
static char second_socket[128];

/* Points the home and XDG folders at a new temporary tree. It has to run before the engine is
   constructed, so that the engine works there and not in the user's own folders. */
static void make_environment(void) {
  static const char* const variables[][2] = {{"HOME", "home"},
                                             {"XDG_DATA_HOME", "data"},
                                             {"XDG_CONFIG_HOME", "config"},
                                             {"XDG_CACHE_HOME", "cache"},
                                             {"XDG_STATE_HOME", "state"},
                                             {"XDG_RUNTIME_DIR", "runtime"}};
  size_t i;
  strcpy(root, "/tmp/halvern-c-XXXXXX");
  /* mkdtemp replaces the six X characters in place, so root must be a writable array and not a
     string literal. */
  if (mkdtemp(root) == NULL) {
    perror("mkdtemp");
    exit(2);
  }
  for (i = 0; i < sizeof variables / sizeof variables[0]; ++i) {
    char path[128];
    snprintf(path, sizeof path, "%s/%s", root, variables[i][1]);
    /* Mode 0700 keeps the folders private to the user, as the XDG rules demand of the runtime
       folder. */
    CHECK(mkdir(path, 0700) == 0);
    CHECK(setenv(variables[i][0], path, 1) == 0);
  }
  snprintf(mcp_socket, sizeof mcp_socket, "%s/runtime/mcp.sock", root);
  snprintf(second_socket, sizeof second_socket, "%s/runtime/second.sock", root);
}

/* A method call uses up the reference it is given. Passing a clone leaves the caller's own
   reference intact, and the other method calls in this program do the same. */
static uint64_t sequence_of(void* engine) {
  EngineCallStatus status = fresh_status();
  uint64_t sequence =
      halvern_ffi_fn_method_monitorengine_latest_sequence(halvern_ffi_fn_clone_monitorengine(engine, NULL), &status);
  CHECK(status.code == 0);
  return sequence;
}

/* Waits up to a minute for a sequence above floor. */
static uint64_t sequence_above(void* engine, uint64_t floor) {
  int i;
  /* 600 rounds of 100 ms make the minute. On a timeout the result is 0, which can never be above
     floor, so callers can tell it from a real sequence. */
  for (i = 0; i < 600; ++i) {
    uint64_t sequence = sequence_of(engine);
    if (sequence > floor) return sequence;
    sleep_millis(100);
  }
  return 0;
}

static void check_engine_running(void* engine) {
  EngineCallStatus status = fresh_status();
  EngineBuffer text;
  uint64_t first = sequence_above(engine, 0);
  /* A second, higher sequence shows that the engine keeps ticking and did not just publish once. */
  uint64_t second = sequence_above(engine, first);
  CHECK(first > 0);
  CHECK(second > first);

  text = halvern_ffi_fn_method_monitorengine_export_snapshot_json(halvern_ffi_fn_clone_monitorengine(engine, NULL),
                                                                  &status);
  CHECK(status.code == 0);
  CHECK(text.len > 2 && text.data[0] == '{');
  {
    /* The text has no terminating NUL, so it is copied into a block one byte longer before strstr
       may read it. */
    char* copy = malloc(text.len + 1);
    memcpy(copy, text.data, text.len);
    copy[text.len] = '\0';
    /* A line break and exactly two spaces before the key show indented output with sequence at the
       top level. */
    CHECK(strstr(copy, "\n  \"sequence\": ") != NULL);
    free(copy);
  }
  release_buffer(text);
}

static void check_mcp_server(void* engine) {
  EngineCallStatus status;
  EngineBuffer started;
  {
    uint8_t optional[128];
    size_t n = strlen(mcp_socket);
    /* An optional string is encoded as one byte for present, a 4-byte length with the high byte
       first, then the characters. A path of 38 characters becomes 1, 0, 0, 0, 38 and the path, 43
       bytes in all. Only the last length byte is set, so n must stay below 256. */
    optional[0] = 1;
    optional[1] = 0;
    optional[2] = 0;
    optional[3] = 0;
    optional[4] = (uint8_t)n;
    memcpy(optional + 5, mcp_socket, n);
    status = sentinel_status();
    started = halvern_ffi_fn_method_monitorengine_start_local_mcp_server(
        halvern_ffi_fn_clone_monitorengine(engine, NULL), buffer_of(optional, (int32_t)(n + 5)), &status);
    CHECK(untouched(&status));
    /* An empty string means the server started; otherwise it would hold the error text. */
    CHECK(started.len == 0);
    release_buffer(started);
    CHECK(path_exists(mcp_socket));
  }
  status = sentinel_status();
  halvern_ffi_fn_method_monitorengine_stop_local_mcp_server(halvern_ffi_fn_clone_monitorengine(engine, NULL), &status);
  CHECK(untouched(&status));
  /* Stopping must also remove the socket file, not just close it. */
  CHECK(!path_exists(mcp_socket));
}

static void check_argument_failures(void* engine) {
  static const uint8_t absent[] = {0};
  /* A present one-character string takes 6 bytes, so the final 0 is one byte too many and gives
     the count of 1 in the expected message. */
  static const uint8_t text_and_extra[] = {1, 0, 0, 0, 1, 'x', 0};
  /* Enum values travel as 4 bytes with the high byte first. 9 must be refused and 8 accepted. */
  static const uint8_t kind_9[] = {0, 0, 0, 9};
  static const uint8_t kind_8[] = {0, 0, 0, 8};
  static const uint8_t state_2[] = {0, 0, 0, 2};
  EngineCallStatus status = fresh_status();
  int8_t enabled;

  /* A Boolean is a single byte and only 0 and 1 are valid, so 2 must fail. The loop below shows
     that both valid values pass. */
  halvern_ffi_fn_method_monitorengine_configure_privileged_helper(halvern_ffi_fn_clone_monitorengine(engine, NULL),
                                                                  buffer_of(absent, 1), 2, &status);
  CHECK(failed_with(&status, "Failed to convert arg 'enabled': unexpected byte for Boolean"));
  for (enabled = 0; enabled <= 1; ++enabled) {
    status = sentinel_status();
    halvern_ffi_fn_method_monitorengine_configure_privileged_helper(halvern_ffi_fn_clone_monitorengine(engine, NULL),
                                                                    buffer_of(absent, 1), enabled, &status);
    CHECK(untouched(&status));
  }

  /* enabled is never looked at once helper_path fails. */
  status = fresh_status();
  halvern_ffi_fn_method_monitorengine_configure_privileged_helper(
      halvern_ffi_fn_clone_monitorengine(engine, NULL), buffer_of(text_and_extra, sizeof text_and_extra), 2, &status);
  CHECK(failed_with(&status,
                    "Failed to convert arg 'helper_path': junk data left in buffer after lifting (count: 1)"));

  /* The state and the detail are valid here, so the failure can only come from kind. The call
     after it changes nothing but the kind. */
  halvern_ffi_fn_method_monitorengine_set_capability_state(halvern_ffi_fn_clone_monitorengine(engine, NULL),
                                                           buffer_of(kind_9, 4), buffer_of(state_2, 4),
                                                           buffer_of(absent, 1), &status);
  CHECK(failed_with(&status, "Failed to convert arg 'kind': Invalid CapabilityKind enum value: 9"));
  status = sentinel_status();
  halvern_ffi_fn_method_monitorengine_set_capability_state(halvern_ffi_fn_clone_monitorengine(engine, NULL),
                                                           buffer_of(kind_8, 4), buffer_of(state_2, 4),
                                                           buffer_of(absent, 1), &status);
  CHECK(untouched(&status));

  status = fresh_status();
  /* Even an absent optional needs its one leading byte, so an empty buffer is too short. */
  halvern_ffi_fn_method_monitorengine_configure_chromium_endpoint(halvern_ffi_fn_clone_monitorengine(engine, NULL),
                                                                  buffer_of(NULL, 0), &status);
  CHECK(failed_with(&status, "Failed to convert arg 'endpoint': not enough bytes remaining in buffer (0 < 1)"));
  status = sentinel_status();
  /* A plain string argument has no leading byte or length: the whole buffer is the text, and no
     bytes are simply the empty string. */
  halvern_ffi_fn_method_monitorengine_configure_docker_socket_path(halvern_ffi_fn_clone_monitorengine(engine, NULL),
                                                                   buffer_of(NULL, 0), &status);
  CHECK(untouched(&status));
}

/* Carries one call to the second thread and back. The main thread fills in handle and pid before
   it starts the thread and reads status and result only after the join, so no lock is needed. */
struct SampleCall {
  void* handle;
  pid_t pid;
  EngineCallStatus status;
  EngineBuffer result;
};

static void* run_sample(void* argument) {
  struct SampleCall* call = argument;
  /* The call uses up the reference in handle, so the thread has nothing to free afterwards. */
  call->result = halvern_ffi_fn_method_monitorengine_process_sample_json(call->handle, (uint32_t)call->pid, 1, 5,
                                                                          &call->status);
  return NULL;
}

/* The application frees its reference while a one-second sample runs: the call ends
 * normally and its end releases the object, which stops the MCP server. */
static void check_last_reference_in_call(void* engine) {
  /* May live on this stack, because the thread is joined before the function returns. */
  struct SampleCall call;
  pthread_t thread;
  pid_t child;
  EngineCallStatus status = fresh_status();
  EngineBuffer started;
  uint8_t optional[128];
  size_t n = strlen(second_socket);

  optional[0] = 1;
  optional[1] = 0;
  optional[2] = 0;
  optional[3] = 0;
  optional[4] = (uint8_t)n;
  memcpy(optional + 5, second_socket, n);
  started = halvern_ffi_fn_method_monitorengine_start_local_mcp_server(
      halvern_ffi_fn_clone_monitorengine(engine, NULL), buffer_of(optional, (int32_t)(n + 5)), &status);
  CHECK(status.code == 0 && started.len == 0);
  release_buffer(started);
  CHECK(path_exists(second_socket));

  child = fork();
  if (child == 0) {
    /* The child is only a process to sample. If sleep cannot be started, _exit ends the child
       without running the exit handlers or flushing the output buffers copied from the parent. */
    execlp("sleep", "sleep", "30", (char*)NULL);
    _exit(127);
  }
  CHECK(child > 0);
  memset(&call, 0, sizeof call);
  /* The clone must be made before the thread starts and before the free below. If the thread
     cloned the handle itself, the free could destroy the object first. */
  call.handle = halvern_ffi_fn_clone_monitorengine(engine, NULL);
  CHECK(call.handle == engine);
  call.pid = child;
  CHECK(pthread_create(&thread, NULL, run_sample, &call) == 0);
  /* Gives back the program's own reference. After this, engine must not be used again here or in
     main. */
  halvern_ffi_fn_free_monitorengine(engine, &status);
  CHECK(status.code == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(call.status.code == 0);
  /* Only the form is checked, at least two bytes with a first byte of 0 or 1, and not what the
     sample says. */
  CHECK(call.result.len >= 2 && (call.result.data[0] == 0 || call.result.data[0] == 1));
  release_buffer(call.result);
  /* The server was never stopped explicitly, so the missing socket shows that the end of the call
     really released the engine. */
  CHECK(!path_exists(second_socket));
  /* Ends the sleep early, and waitpid then collects the child so that no zombie is left. */
  kill(child, SIGKILL);
  waitpid(child, NULL, 0);
}

int main(void) {
  EngineCallStatus status = fresh_status();
  void* engine;

  /* The layouts come first, because every later call passes these structs by value or by pointer. */
  check_layout_and_interface();
  make_environment();

  engine = halvern_ffi_fn_constructor_monitorengine_new(&status);
  CHECK(status.code == 0);
  CHECK(engine != NULL);
  /* Every later group needs a live handle, so there is no point in going on. */
  if (engine == NULL) return 1;

  /* A clone and its free leave the object alive. */
  CHECK(halvern_ffi_fn_clone_monitorengine(engine, NULL) == engine);
  /* Gives back the reference the clone just added, so the count is where it was after
     construction. */
  halvern_ffi_fn_free_monitorengine(engine, &status);
  CHECK(status.code == 0);

  check_engine_running(engine);
  check_mcp_server(engine);
  check_argument_failures(engine);
  /* Must stay the last group that uses the engine, since it gives up the handle. */
  check_last_reference_in_call(engine);

  /* A null handle must come back as an ordinary failure with a message and not as a crash. */
  halvern_ffi_fn_free_monitorengine(NULL, &status);
  CHECK(failed_with(&status, "free_monitorengine: null handle"));

  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
