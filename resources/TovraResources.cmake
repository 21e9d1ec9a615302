# tovra_add_windows_resources(<target>): gives a Windows executable the program file's
# resources (icon group 32512, version information 1, manifest 1, all in language 1033).
# Include this file from any folder that builds a Windows program:
#   include(${PROJECT_SOURCE_DIR}/resources/TovraResources.cmake)
include_guard(GLOBAL)

if(WIN32)
  enable_language(RC)

  # Cached so that every folder sees them, whichever one included this file first.
  set(TOVRA_RC_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico CACHE INTERNAL "")
  set(TOVRA_RC_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/tovra-desktop.manifest CACHE INTERNAL "")
  set(TOVRA_WINDOWS_RC ${PROJECT_BINARY_DIR}/resources/tovra.rc CACHE INTERNAL
      "The resource script of the Windows program file")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tovra.rc.in ${TOVRA_WINDOWS_RC} @ONLY)

  function(tovra_add_windows_resources target)
    target_sources(${target} PRIVATE ${TOVRA_WINDOWS_RC})
    # windres reads the icon and the manifest itself; CMake does not see through the script.
    set_source_files_properties(${TOVRA_WINDOWS_RC} TARGET_DIRECTORY ${target} PROPERTIES
      OBJECT_DEPENDS "${TOVRA_RC_ICON};${TOVRA_RC_MANIFEST}")
  endfunction()
endif()
