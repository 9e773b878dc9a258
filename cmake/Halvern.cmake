set(HALVERN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Test programs are linked as position-dependent executables. CTest starts one process
# per suite, and a sanitized position-independent test binary spends most of its start
# applying millions of relative relocations; fixed addresses need none.
#
# mold (1.10) can start such a program's read-only-after-relocation range at a one-byte
# thread-local section just below its first writable page, on a page it never maps; the
# loader's mprotect of that range then fails and the program does not start ("cannot apply
# additional memory protection after relocation"). Test programs do without that range.
function(halvern_test_executable target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF HALVERN_TEST_PROGRAM ON)
  if(HALVERN_HAVE_MOLD)
    target_link_options(${target} PRIVATE -Wl,-z,norelro)
  endif()
endfunction()

# GoogleTest cases that take many seconds, as "<regular expression>=<cost>" on Suite.Case,
# roughly their seconds in the sanitizer tree; any other case counts one. A suite's cost is
# the sum over its cases. CTest starts the costliest first, so on a fresh tree (every CI
# run) the long suites run beside the short ones instead of after them; once a tree has
# run its tests, CTest's measured times take over. The first matching entry gives the cost.
set(HALVERN_LONG_TEST_COSTS
  # a 400 MB store filled, thinned and vacuumed
  "^HistoryMaintenance[.]ALargeFileIsVacuumedOnlyWhenMuchOfItIsFree$=300"
  # whole engine ticks, on fixtures and on this machine
  "^(FixtureTick|RealMachineTick)[.]=60"
  # this machine's dpkg database; a real headless browser
  "^(DpkgSigningRealMachine|ChromiumBrowser)[.]=40"
  "^SystemSnapshot[.]LargeSnapshotRoundTrips$=30"
  # live children sampled and inspected, real engine objects
  "^(SamplingLive|EntityOfChildren|EngineMethodsAnalyses|EngineMethodsPoisoned|EngineMethodsProcessActions|ResourceHoldersReal|EditorContextRealMachine|EngineBridgeRealEngine)[.]=15"
  # large inputs, and deadlines and idle limits that run out in real time
  "^(HashFile[.]LimitIsFiveHundredTwelveMebibytes|Connection[.]OverlongLinesEndTheConnectionInBothModes|PersistenceScan[.]ItemCapStopsUnitsAndSkipsTheLaterSources|LogFile[.](ReloadCompactsOnlyPastAQuarterOverTheLimit|AppendPastTheThresholdCompacts)|DockerRefresh[.]FailuresKeepTheCacheAndRecordTheError|ProcessActionExecutionTest[.]TerminateIgnoredChecksTwiceThenStillVisible|DpkgVersion[.]RealCoreutils|Relay[.]IdleLimitRestartsWithEveryByteInEitherDirection|ChromiumRefresh[.]SingleExchangeErrorTexts|TarnelClient[.]EndsAtTheEndOfTheStreamAndOnOverlongLines|TestChildProgram[.]ModesStartReadyAndUnknownModesFail|PrivilegedHelperRuns[.]AHangingHelperIsKilledAtItsDeadline)$=10"
  # daemons and probes in network namespaces, waiting for each other (minutes when loaded)
  "^(FleetAvahi|FleetAvahiPair)[.]=60"
  # test programs that start helpers which ignore SIGTERM, and end five ways
  "^ChildGroup[.]HelperAndItsChildGoOnEveryExitPath$=20"
  # a real engine's history filling at a 500 ms tick, then loaded, compared and exported
  "^HistoryExportsRealEngine[.]=20"
  # planted children in a real engine until its history holds them, then every surface read;
  # the detail pane rendered section by section for each of them
  "^PlantedSecretsRealEngine[.]=60"
  "^PlantedSecretsPaneRealEngine[.]=240"
  "^TimelinePlantedSecretsRealEngine[.]=40"
  # the real program started and sent SIGTERM at eleven moments of its run in one home, the
  # last after its history upkeep is due; and without a usable session bus
  "^HalvernProgramShutdownRealEngine[.]=240"
  "^HalvernProgramSessionBusRealEngine[.]=60"
  # every tab, page and window of the program on a real engine, each after a fresh snapshot,
  # twice; and every MCP tool's answer
  "^OnThisMachine/StatusTextsRealEngine[.]=120"
  "^McpTextsRealEngine[.]=20"
  # the program on a real engine at two window sizes, each frame read over its engine's ticks
  "^AtBothSizes/MonitorRowsRealEngine[.]=40"
  # every view of the window at two sizes walked for texts cut with room to spare; and so
  # on a real engine, beside programs it must first see start and tell of
  "^ShellViews[.]TextsElideOnlyWhenTheirSpaceIsUsedUp$=30"
  "^ElisionRealEngine[.]=90"
  # every view and each of its scrolls read in both schemes, a frame or more a page
  "^ShellContrast[.](EveryTabAndSectionReadsInBothSchemes|TheProcessActionsTheirPreviewAndTheirResultReadInBothSchemes)$=40"
  # the rest of what reads this machine or runs a real engine: seconds at most so far
  "RealMachine|OnThisMachine|RealEngine|Real[.]|^EngineMethodsRunning[.]=5")

# One CTest test per GoogleTest suite, named after the suite and run with
# --gtest_filter=Suite.*, listed from the binary after each link (cmake/discover_suites.cmake).
# Tests run from the component's tests/ directory so fixtures resolve as relative paths.
function(halvern_register_suites target)
  set(config ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_config.cmake)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(costs "")
  foreach(cost IN LISTS HALVERN_LONG_TEST_COSTS)
    string(APPEND costs "  [==[${cost}]==]\n")
  endforeach()
  file(WRITE ${config}
    "set(halvern_working_directory [==[${CMAKE_CURRENT_SOURCE_DIR}/tests]==])\n"
    "set(halvern_environment [==[HALVERN_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures]==])\n"
    "set(halvern_costs\n${costs})\n")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D BINARY=$<TARGET_FILE:${target}> -D CONFIG=${config}
            -D OUT=${suites} -P ${HALVERN_CMAKE_DIR}/discover_suites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${suites}]==])\n"
    "  include([==[${suites}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# halvern_add_test(<target> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per component, registered with CTest one suite per test.
function(halvern_add_test target)
  if(NOT HALVERN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a component whose first test is not written yet
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  halvern_test_executable(${target})
  halvern_register_suites(${target})
endfunction()

# Defines NAME in TARGET as PATH relative to TARGET's own folder; tests read it back with
# halvern_platform::testing::beside_this_binary. Absolute paths in definitions would tie
# every object that expands them to one checkout's location (no cache hits in a fresh clone).
function(halvern_test_path_definition target name path)
  target_compile_definitions(${target} PRIVATE
    ${name}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>")
endfunction()

# --- Precompiled headers ------------------------------------------------------------------
# The standard, nlohmann, GoogleTest and Qt headers nearly every unit parses are compiled
# once per tree, into an anchor target's header, and loaded by every unit whose options
# match it (engine/pch, app/pch). GCC uses a precompiled header only if the unit defines
# every macro the header was compiled with, defines none the header reads, and agrees on
# -fPIC; -Winvalid-pch names any unit that does not. A target set HALVERN_NO_PCH parses its
# own headers (a library adding -pthread or -D_REENTRANT changes what libc's headers say).
option(HALVERN_PCH "Compile the common headers once per tree" ON)

# Every target defined in DIR and the folders below it.
function(halvern_targets_below dir out)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    halvern_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every library TARGET links, through this project's own targets, appended to the global
# property HALVERN_PCH_LINKED.
function(halvern_pch_collect target)
  get_target_property(type ${target} TYPE)
  set(properties INTERFACE_LINK_LIBRARIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND properties LINK_LIBRARIES)
  endif()
  foreach(property IN LISTS properties)
    get_target_property(libraries ${target} ${property})
    if(NOT libraries)
      continue()
    endif()
    foreach(library IN LISTS libraries)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
      get_property(seen GLOBAL PROPERTY HALVERN_PCH_LINKED)
      if(NOT TARGET ${library} OR library IN_LIST seen)
        continue()
      endif()
      set_property(GLOBAL APPEND PROPERTY HALVERN_PCH_LINKED ${library})
      get_target_property(imported ${library} IMPORTED)
      if(NOT imported)
        halvern_pch_collect(${library})
      endif()
    endforeach()
  endforeach()
endfunction()

# halvern_share_precompiled_headers(TARGETS <targets...> LIBRARY_PCH <anchor>
#                                   [TEST_PCH <anchor>] [REQUIRE <library>])
# Test programs (halvern_test_executable) load TEST_PCH's header, libraries LIBRARY_PCH's;
# other programs are position-independent executables, which match neither, unless REQUIRE
# names a library that makes every unit position-independent code (Qt does). With REQUIRE,
# only targets linking that library take part.
function(halvern_share_precompiled_headers)
  cmake_parse_arguments(ARG "" "LIBRARY_PCH;TEST_PCH;REQUIRE" "TARGETS" ${ARGN})
  foreach(target IN LISTS ARG_TARGETS)
    if(target STREQUAL ARG_LIBRARY_PCH OR target STREQUAL ARG_TEST_PCH)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(no_pch ${target} HALVERN_NO_PCH)
    if(no_pch OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set_property(GLOBAL PROPERTY HALVERN_PCH_LINKED "")
    halvern_pch_collect(${target})
    get_property(linked GLOBAL PROPERTY HALVERN_PCH_LINKED)
    if(ARG_REQUIRE AND NOT ARG_REQUIRE IN_LIST linked)
      continue()
    endif()
    get_target_property(test_program ${target} HALVERN_TEST_PROGRAM)
    if(test_program)
      # A helper program of the tests without GoogleTest matches no anchor.
      if(ARG_TEST_PCH AND "GTest::gtest" IN_LIST linked)
        target_precompile_headers(${target} REUSE_FROM ${ARG_TEST_PCH})
      endif()
    elseif(type STREQUAL "EXECUTABLE" AND NOT ARG_REQUIRE)
      continue()
    else()
      target_precompile_headers(${target} REUSE_FROM ${ARG_LIBRARY_PCH})
    endif()
  endforeach()
endfunction()
