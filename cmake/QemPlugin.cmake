# qem_plugin(<target> FILE <file name> SOURCES <files>... [HEADERS <files>...] [LIBS <targets>...])
# A plug-in library (platform/Plugins.h): an ELF shared object under <file
# name> beside libqemengine.so (and installed beside it), over the
# third-party libraries in LIBS, exporting the two functions of
# platform/PluginAbi.h and nothing else. It links nothing of the engine: it
# sees only the plain C headers named in HEADERS (paths from the source
# root; platform/PluginAbi.h always). Its code is an object library,
# <target>_objects, for the fuzz targets and tests that call it directly.
function(qem_plugin target)
  cmake_parse_arguments(ARG "" "FILE" "SOURCES;HEADERS;LIBS" ${ARGN})
  set(exposed ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${exposed})
  foreach(header IN LISTS ARG_HEADERS ITEMS platform/PluginAbi.h)
    get_filename_component(dir ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${exposed}/${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${exposed}/${header} SYMBOLIC)
  endforeach()
  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${target}_objects PUBLIC ${exposed})
  target_link_libraries(${target}_objects PUBLIC ${ARG_LIBS})
  set_target_properties(${target}_objects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  string(REGEX MATCH "^[^.]+" name ${ARG_FILE})
  string(REGEX MATCH "\\..*$" suffix ${ARG_FILE})
  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE ${target}_objects ${ARG_LIBS})
  set(map ${PROJECT_SOURCE_DIR}/cmake/QemPlugin.map)
  target_link_options(${target} PRIVATE ${QEM_NO_UNDEFINED} -Wl,--version-script=${map})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX "${suffix}"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} LINK_DEPENDS ${map})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY QEM_PLUGIN_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY QEM_PLUGIN_FILES ${ARG_FILE})
endfunction()

# qem_plugins_beside(<folder> <targets>...): programs that link the engine
# libraries themselves (the tests, the benchmarks) look for the plug-ins in
# their own folder, as the engine library does in its own: links there to
# every plug-in, which the targets depend on.
function(qem_plugins_beside folder)
  get_property(plugins GLOBAL PROPERTY QEM_PLUGIN_TARGETS)
  get_property(files GLOBAL PROPERTY QEM_PLUGIN_FILES)
  file(MAKE_DIRECTORY ${folder})
  foreach(file IN LISTS files)
    file(CREATE_LINK ${CMAKE_BINARY_DIR}/${file} ${folder}/${file} SYMBOLIC)
  endforeach()
  if(plugins)
    foreach(target IN LISTS ARGN)
      add_dependencies(${target} ${plugins})
    endforeach()
  endif()
endfunction()
