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
# The engine finds libqemglut.so beside itself, in the build tree and
# installed. qem finds the engine beside itself in the build tree and in the
# library folder once installed: nothing in the build tree searches a folder
# above its own, which others may write (a tree built in /tmp/build would
# load what anyone put in /tmp/lib). The installed copy's search path is
# written over the built one's, which must leave it room: CMake's own
# rewrite pads the built path with empty entries, which the dynamic loader
# reads as the current folder, so it is padded here with trailing slashes,
# which the loader drops.
set_target_properties(qemengine PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
set(QEM_INSTALLED_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set(QEM_BUILT_RPATH "$ORIGIN")
string(LENGTH "${QEM_INSTALLED_RPATH}" installed_length)
string(LENGTH "${QEM_BUILT_RPATH}" built_length)
while(built_length LESS installed_length)
  string(APPEND QEM_BUILT_RPATH "/")
  math(EXPR built_length "${built_length} + 1")
endwhile()
set_target_properties(qem PROPERTIES INSTALL_RPATH "${QEM_BUILT_RPATH}" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS qem qemengine qemglut
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qem\"
                   OLD_RPATH \"${QEM_BUILT_RPATH}\" NEW_RPATH \"${QEM_INSTALLED_RPATH}\")")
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
