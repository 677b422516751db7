# What `cmake --install` puts under the prefix, and the Debian package:
#   bin/                       mode13, mode13-content, mode13-scene, mode13-record
#   share/mode13/              the content pack, written at build time by mode13-content
#   share/man/man1, man6       a page per program
#   share/applications/        the desktop entry; share/icons/ its icon, made from the logo
#   include/mode13/            the engine's, the renderer's and the converter's public headers
#   lib/                       their static libraries, the CMake package, mode13-scene.pc and
#                              mode13-gltf.pc
# The pack is written to build/pack, never to build/share/mode13: a program in
# the build tree finds no installed pack beside it.

set(MODE13_PACK_DIR ${CMAKE_BINARY_DIR}/pack)
set(MODE13_DIST_DIR ${CMAKE_BINARY_DIR}/dist)

# The content pack and the icon, made at build time by the programs just built.
add_custom_command(
  OUTPUT ${MODE13_PACK_DIR}/logo.sci ${MODE13_DIST_DIR}/mode13.png
  COMMAND mode13-content ${MODE13_PACK_DIR}
  COMMAND mode13-icon ${MODE13_PACK_DIR}/logo.sci ${MODE13_DIST_DIR}/mode13.png 256
  DEPENDS mode13-content mode13-icon
  COMMENT "Writing the content pack and the icon"
  VERBATIM)
add_custom_target(mode13_pack ALL DEPENDS ${MODE13_PACK_DIR}/logo.sci ${MODE13_DIST_DIR}/mode13.png)

foreach(page mode13.6 mode13-content.1 mode13-scene.1 mode13-record.1)
  configure_file(${CMAKE_SOURCE_DIR}/dist/man/${page}.in ${MODE13_DIST_DIR}/man/${page} @ONLY)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${MODE13_DIST_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

install(TARGETS mode13 mode13-content mode13-scene mode13-record RUNTIME DESTINATION bin)
# The programs find the pack at ../share/mode13 from their own folder.
install(DIRECTORY ${MODE13_PACK_DIR}/ DESTINATION share/mode13)
install(FILES ${CMAKE_SOURCE_DIR}/dist/mode13.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MODE13_DIST_DIR}/mode13.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The library: the engine (mode13::scene), the renderer with the headless
# platform (mode13::render) and the glTF converter (mode13::gltf). Public
# headers are what a program needs to load, update and draw a scene, to fill
# texture slots and to convert a scene, no more.
set(MODE13_PUBLIC_HEADERS
    scene/scene.h scene/scene_types.h scene/scene_file.h scene/load_notes.h
    scene/math/vec3.h scene/math/matrix.h scene/math/quat.h
    render/render.h render/textures.h
    platform/picture_types.h platform/output.h platform/platform.h platform/headless.h
    gltf/gltf.h=gltf.h)
set(MODE13_PUBLIC_DIR ${CMAKE_BINARY_DIR}/public)
set(public_outputs "")
set(public_sources "")
foreach(entry IN LISTS MODE13_PUBLIC_HEADERS)
  string(REGEX REPLACE "=.*" "" header "${entry}")
  string(REGEX REPLACE ".*=" "" installed "${entry}")
  list(APPEND public_outputs ${MODE13_PUBLIC_DIR}/mode13/${installed})
  list(APPEND public_sources ${CMAKE_SOURCE_DIR}/${header})
endforeach()
add_custom_command(
  OUTPUT ${public_outputs}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT_DIR=${MODE13_PUBLIC_DIR}
          "-DHEADERS=${MODE13_PUBLIC_HEADERS}" -P ${CMAKE_SOURCE_DIR}/cmake/public_headers.cmake
  DEPENDS ${public_sources} ${CMAKE_SOURCE_DIR}/cmake/public_headers.cmake
  COMMENT "Preparing the public headers"
  VERBATIM)
add_custom_target(mode13_public_headers ALL DEPENDS ${public_outputs})
install(DIRECTORY ${MODE13_PUBLIC_DIR}/mode13 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/mode13/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mode13)

# mode13::render is the renderer with the headless platform; inside the
# project the renderer links whichever platform a program picks.
add_library(mode13_render_headless INTERFACE)
target_link_libraries(mode13_render_headless INTERFACE mode13_render mode13_platform_headless)
set_target_properties(mode13_scene PROPERTIES EXPORT_NAME scene)
set_target_properties(mode13_render_headless PROPERTIES EXPORT_NAME render)
set_target_properties(mode13_render PROPERTIES EXPORT_NAME renderer)
set_target_properties(mode13_platform_base PROPERTIES EXPORT_NAME platform_base)
set_target_properties(mode13_platform_clock PROPERTIES EXPORT_NAME platform_clock)
set_target_properties(mode13_platform_headless PROPERTIES EXPORT_NAME platform_headless)
# mode13::gltf, with the maps it finds and decodes and the colour images they
# are scaled in.
set_target_properties(mode13_gltf PROPERTIES EXPORT_NAME gltf)
set_target_properties(mode13_maps PROPERTIES EXPORT_NAME maps)
set_target_properties(mode13_palettes PROPERTIES EXPORT_NAME palettes)
set(MODE13_LIBRARY_TARGETS mode13_scene mode13_render mode13_platform_base mode13_platform_clock
    mode13_platform_headless mode13_render_headless mode13_gltf mode13_maps mode13_palettes)
foreach(target IN LISTS MODE13_LIBRARY_TARGETS)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} INTERFACE cxx_std_17)
endforeach()
install(TARGETS ${MODE13_LIBRARY_TARGETS}
        EXPORT mode13Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT mode13Targets NAMESPACE mode13:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mode13)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/mode13Config.cmake.in
                              ${CMAKE_BINARY_DIR}/cmake/mode13Config.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mode13)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/mode13ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/mode13Config.cmake ${CMAKE_BINARY_DIR}/cmake/mode13ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mode13)
# The file finds its prefix from where it lies, so any prefix works.
file(RELATIVE_PATH MODE13_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MODE13_PC_TO_PREFIX "${MODE13_PC_TO_PREFIX}")
foreach(pc mode13-scene mode13-gltf)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/cmake/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# ./run.sh --deb: build/mode13_VERSION_amd64.deb. Its dependencies are the
# runtime libraries the programs link (found by dpkg-shlibdeps), the fonts
# mode13-content draws its text with, and ffmpeg for the recorder's video.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mode13)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time show in 320x200 and 256 colours, with its 3D scene engine")
set(CPACK_PACKAGE_DESCRIPTION
    "A show of six parts drawn in 320x200 with 256 palette colours to a tracker\nsong: a rippling logo, a still picture, three real-time 3D scenes read from\n3D Studio files and drawn by a software renderer, and a credits scroller.\nAlso the content pack writer, a scene viewer and converter and a recorder,\nand the scene engine, renderer and glTF converter as static libraries for\nother programs.")
set(CPACK_PACKAGE_CONTACT "mode13 developers <mode13@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
