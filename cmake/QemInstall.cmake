# Installation, laid out as users of a Linux library expect:
#   bin/qem
#   <libdir>/libqemengine.so -> libqemengine.so.2 -> libqemengine.so.2.0.4
#   <libdir>/libqemglut.so -> libqemglut.so.1 -> libqemglut.so.1.0.0  the engine's GLUT
#   <libdir>/pkgconfig/qemengine.pc
#   include/qem/engine/ModuleExports.h  the module interface for outside hosts
#   include/qem/engine/VmContainer.h    the host side of data-out
#   include/qem/engine/ExternModule.h   the extension-module interface
#   include/qem/vm/*.h                  the script machine and its registration API
#   include/qem/GL/qemglut.h            freeglut's API with the engine's window creation
# A module or host is then built with the same compiler as the engine:
#   g++ -std=c++17 -shared -fPIC module.cpp $(pkg-config --cflags --libs qemengine) \
#       -Wl,-rpath,'$ORIGIN' -o module.dll
# The engine finds libqemglut.so beside itself, and qem the engine in the
# library folder, or beside itself in the build tree. Both are linked with
# these search paths as installed: a path CMake rewrites at install time is
# padded in the build tree with empty entries, which the dynamic loader reads
# as the current folder.
set_target_properties(qemengine PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(qem PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}:$ORIGIN"
                      BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS qem qemengine qemglut
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/engine/ModuleExports.h ${PROJECT_SOURCE_DIR}/engine/VmContainer.h
              ${PROJECT_SOURCE_DIR}/engine/ExternModule.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qem/engine)
install(FILES ${PROJECT_SOURCE_DIR}/platform/glut/GL/qemglut.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qem/GL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/vm/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qem/vm
        FILES_MATCHING PATTERN "*.h")

# The pkg-config file finds the prefix from its own place, so the tree may
# be installed under any prefix (cmake --install --prefix).
file(RELATIVE_PATH QEM_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/qemengine.pc.in ${CMAKE_BINARY_DIR}/qemengine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qemengine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
