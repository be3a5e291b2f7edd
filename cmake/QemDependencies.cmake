# Libraries from Debian's packages (scripts/install-deps.sh installs them).

# qem_soname(<variable> <library file>): the name the dynamic linker loads
# the library under, for code that opens it itself.
function(qem_soname variable file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE headers)
  if(NOT headers MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "no SONAME in ${file}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
set(OpenGL_GL_PREFERENCE LEGACY)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX EGL)
find_package(X11 REQUIRED)
pkg_check_modules(GLUT REQUIRED IMPORTED_TARGET glut)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Calls into native libraries with types chosen at run time.
pkg_check_modules(FFI REQUIRED IMPORTED_TARGET libffi)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
# libcrypto is opened when a signed package is first read (the engine links
# only its headers).
qem_soname(QEM_LIBCRYPTO_SONAME ${OPENSSL_CRYPTO_LIBRARY})
# Texture pictures: PNG, JPEG and TIFF.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4>=4.5)
# Texture pictures scaled to their textures' sizes.
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
# Video textures: AVI reading, decoding and conversion to BGR.
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
# The media player: MP3 and video sound converted for OpenAL; MIDI songs on a synthesizer.
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
# Metafile textures: EMF through SVG, placeable WMF through SVG, drawn by librsvg on cairo.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
pkg_check_modules(WMF REQUIRED IMPORTED_TARGET libwmf)
find_library(EMF2SVG_LIBRARY emf2svg REQUIRED)
find_path(EMF2SVG_INCLUDE_DIR emf2svg.h REQUIRED)
add_library(Emf2Svg::Emf2Svg UNKNOWN IMPORTED)
set_target_properties(Emf2Svg::Emf2Svg PROPERTIES IMPORTED_LOCATION ${EMF2SVG_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${EMF2SVG_INCLUDE_DIR})
# Text in the scene: installed faces by name, and their glyphs as polygons.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FTGL REQUIRED IMPORTED_TARGET ftgl)
# Game controllers: the kernel's event devices.
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libevdev)
# Frame streaming: the peer connection to the streaming server, and VP8.
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
# Sound: OpenAL Soft plays the sound back ends' buffers.
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
# The COLLADA plug-in: assimp reads the models; pugixml, the XML parser
# assimp reads them with, lets the plug-in check them first.
pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
# Popup menus and web views: GTK 3 on the engine's X display, and WebKitGTK.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
