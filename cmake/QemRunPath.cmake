# qem_libraries_beside(<shared library target>...)
# The programs and libraries made in the calling folder (and the folders
# under it) find the build tree's shared libraries in their own folder:
# their search path is $ORIGIN alone, and the folder holds a link to each
# library named (under its run-time name) in the folder where it is built.
# CMake's own search path in the build tree names the tree's folders by
# their absolute path, which another user may take over once the tree is
# moved or removed; one relative to $ORIGIN that climbs out of the program's
# folder would reach a folder others may write once the tree lies under one
# (a tree built in /tmp/build loading what anyone put in /tmp/lib).
macro(qem_libraries_beside)
  set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
  set(CMAKE_INSTALL_RPATH "$ORIGIN")
  foreach(qem_library_target ${ARGN})
    get_target_property(qem_library_folder ${qem_library_target} LIBRARY_OUTPUT_DIRECTORY)
    if(NOT qem_library_folder)
      get_target_property(qem_library_folder ${qem_library_target} BINARY_DIR)
    endif()
    get_target_property(qem_library_name ${qem_library_target} OUTPUT_NAME)
    if(NOT qem_library_name)
      set(qem_library_name ${qem_library_target})
    endif()
    get_target_property(qem_library_version ${qem_library_target} SOVERSION)
    set(qem_library_file lib${qem_library_name}.so.${qem_library_version})
    file(RELATIVE_PATH qem_library_link ${CMAKE_CURRENT_BINARY_DIR} ${qem_library_folder}/${qem_library_file})
    file(CREATE_LINK ${qem_library_link} ${CMAKE_CURRENT_BINARY_DIR}/${qem_library_file} SYMBOLIC)
  endforeach()
endmacro()
