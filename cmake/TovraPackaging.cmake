# Linux desktop integration and the Debian package.
#
# `cmake --install` lays the program out as the Filesystem Hierarchy Standard and the
# freedesktop specifications expect (prefix /usr/local by default, /usr in the package):
#   bin/tovra-desktop                                           (starts the program proper)
#   lib/tovra-desktop/tovra-desktop                             (the program proper)
#   lib/tovra-desktop/web-extension/libtovra-web-extension.so   (the program finds it there)
#   share/applications/<identifier>.desktop
#   share/icons/hicolor/<N>x<N>/apps/<identifier>.png     N = 16 32 48 64 128 256
#   share/metainfo/<identifier>.metainfo.xml
#   share/man/man1/tovra-desktop.1.gz
#   share/doc/tovra-desktop/{copyright,changelog.gz}
#   share/lintian/overrides/tovra-desktop
# CPack turns the same layout into tovra-desktop_<version>_amd64.deb, with the package
# dependencies computed from the binary's shared libraries by dpkg-shlibdeps (and the one
# library the program opens at run time named by hand).
#
# Everything is installed as the component "tovra", and the package takes only that
# component, so third-party install rules (GoogleTest in test builds) never leak in.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(TOVRA_PACKAGE_MAINTAINER "doviroza <desktop@tovra.ai>" CACHE STRING
    "Maintainer field of the Debian package: name and e-mail address")

# The identifier and the web app origin, derived from TOVRA_WEB_APP_BASE exactly as the
# program's configuration derives them (one definition, in config/).
include(${PROJECT_SOURCE_DIR}/config/web_app_base.cmake)
tovra_derive_web_app("${TOVRA_WEB_APP_BASE}")
set(TOVRA_PACKAGE_IDENTIFIER "${TOVRA_IDENTIFIER}" CACHE INTERNAL
    "The application identifier the desktop files are named after")
# The window's X11 class and Wayland app id (the shell sets both to the identifier),
# which StartupWMClass must name; the package test checks it on the running program.
set(TOVRA_WM_CLASS "${TOVRA_IDENTIFIER}")

set(TOVRA_ICON_SIZES 16 32 48 64 128 256)
set(TOVRA_LINUX_DIR ${PROJECT_SOURCE_DIR}/resources/linux)
set(TOVRA_PACKAGE_GEN ${PROJECT_BINARY_DIR}/package)

configure_file(${TOVRA_LINUX_DIR}/app.desktop.in
               ${TOVRA_PACKAGE_GEN}/${TOVRA_IDENTIFIER}.desktop @ONLY)
configure_file(${TOVRA_LINUX_DIR}/app.metainfo.xml.in
               ${TOVRA_PACKAGE_GEN}/${TOVRA_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${TOVRA_LINUX_DIR}/copyright.in ${TOVRA_PACKAGE_GEN}/copyright @ONLY)
configure_file(${TOVRA_LINUX_DIR}/changelog.in ${TOVRA_PACKAGE_GEN}/changelog @ONLY)
configure_file(${TOVRA_LINUX_DIR}/tovra-desktop.1 ${TOVRA_PACKAGE_GEN}/tovra-desktop.1 @ONLY)
configure_file(${TOVRA_LINUX_DIR}/lintian-overrides ${TOVRA_PACKAGE_GEN}/lintian-overrides COPYONLY)

# Debian wants these compressed at the highest level and without a time stamp (-n),
# so the package is the same from build to build.
find_program(TOVRA_GZIP gzip REQUIRED)
set(gz_outputs)
foreach(name changelog tovra-desktop.1)
  add_custom_command(
    OUTPUT ${TOVRA_PACKAGE_GEN}/${name}.gz
    COMMAND ${TOVRA_GZIP} -9nf -k ${TOVRA_PACKAGE_GEN}/${name}
    DEPENDS ${TOVRA_PACKAGE_GEN}/${name}
    VERBATIM)
  list(APPEND gz_outputs ${TOVRA_PACKAGE_GEN}/${name}.gz)
endforeach()
add_custom_target(tovra_package_files ALL DEPENDS ${gz_outputs})

set(component COMPONENT tovra)
if(TARGET tovra-desktop)
  install(TARGETS tovra-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${component})
  install(TARGETS tovra-desktop-program RUNTIME DESTINATION lib/tovra-desktop ${component})
endif()
if(TARGET tovra-web-extension)
  install(TARGETS tovra-web-extension LIBRARY DESTINATION lib/tovra-desktop/web-extension
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${component})
endif()
install(FILES ${TOVRA_PACKAGE_GEN}/${TOVRA_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications ${component})
install(FILES ${TOVRA_PACKAGE_GEN}/${TOVRA_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo ${component})
foreach(size ${TOVRA_ICON_SIZES})
  if(size EQUAL 256)
    set(png ${TOVRA_ICON_DIR}/128x128@2x.png)
  else()
    set(png ${TOVRA_ICON_DIR}/${size}x${size}.png)
  endif()
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TOVRA_IDENTIFIER}.png ${component})
endforeach()
install(FILES ${TOVRA_PACKAGE_GEN}/tovra-desktop.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${component})
install(FILES ${TOVRA_PACKAGE_GEN}/copyright ${TOVRA_PACKAGE_GEN}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tovra-desktop ${component})
install(FILES ${TOVRA_PACKAGE_GEN}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tovra-desktop ${component})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovra-desktop)
set(CPACK_PACKAGE_VENDOR doviroza)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TOVRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovra AI web app in a desktop window")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};tovra;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOVRA_WEB_APP_ORIGIN}/")
# The long description; CPack puts the summary above it and indents it for control.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tovra AI for the desktop opens the Tovra AI web app in a window of its own,
with an entry and an icon in the application menu. Sign-in happens in the
web browser and is handed back to the window over the loopback interface;
links that leave the app open in the web browser.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tray icons' library is opened at run time, not linked, so dpkg-shlibdeps cannot see
# it; CPack appends its computed list to this one. The version is the library's symbols
# file's for the newest function the icons call (app_indicator_set_title).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libayatana-appindicator3-1 (>= 0.4.90)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
