# halvern_add_qml_module(<target> URI <uri> SOURCES <files...> QML_FILES <files...>)
# A static QML module without a plugin: the C++ types (QML_ELEMENT) and the documents,
# under qrc:/qt/qml/<uri as a path>. Documents are interpreted at load: no qmlcachegen,
# no type compiler and no lint target, which would compile every document into C++ on
# every build for views that load in milliseconds. Whoever loads the module calls
# halvern_ui::registerQmlModules() (qml_modules.h) first.
function(halvern_add_qml_module target)
  cmake_parse_arguments(ARG "" "URI" "SOURCES;QML_FILES" ${ARGN})
  add_library(${target} STATIC)
  # Documents sit at the module's root, whatever folder of the sources holds them.
  foreach(document IN LISTS ARG_QML_FILES)
    get_filename_component(name ${document} NAME)
    set_source_files_properties(${document} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    NO_PLUGIN
    NO_CACHEGEN
    NO_LINT
    NO_IMPORT_SCAN
    SOURCES ${ARG_SOURCES}
    QML_FILES ${ARG_QML_FILES})
  # The generated type registration includes each header by its bare name.
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "[.]h$")
      get_filename_component(folder ${source} DIRECTORY)
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    endif()
  endforeach()
endfunction()
