# The tests' stand-in COLLADA plug-in, one module per variant, each named
# as the engine looks for it in a folder of its own:
#   <dir>/good/      answers the models the tests write
#   <dir>/oldabi/    reports another interface version
#   <dir>/nodelete/  lacks deleteDAEMaterial
# qem_standin_dae_plugins(<dir>) makes them and sets QEM_STANDIN_DAE_TARGETS;
# a build makes them once, the tests and the fuzz targets calling it with the
# same <dir>.
function(qem_standin_dae_plugins dir)
  set(variants good "" oldabi "QEM_STANDIN_ABI_VERSION=DAE_PLUGIN_ABI_VERSION+1"
      nodelete QEM_STANDIN_NO_DELETE_MATERIAL)
  set(targets "")
  while(variants)
    list(POP_FRONT variants variant definition)
    set(target qem_standin_dae_${variant})
    list(APPEND targets ${target})
    if(TARGET ${target})
      continue()
    endif()
    add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/tests/meshes/standin/StandInDaePlugin.cpp
                ${PROJECT_SOURCE_DIR}/tests/support/StandInDaeModel.cpp)
    if(definition)
      target_compile_definitions(${target} PRIVATE ${definition})
    endif()
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/qem_collada ${PROJECT_SOURCE_DIR}/tests)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME QemCollada SUFFIX ".dll"
                          LIBRARY_OUTPUT_DIRECTORY ${dir}/${variant} CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
  endwhile()
  set(QEM_STANDIN_DAE_TARGETS ${targets} PARENT_SCOPE)
endfunction()
