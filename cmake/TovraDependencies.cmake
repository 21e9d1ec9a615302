# nlohmann-json is header-only; the cross build reads the same Debian headers.
find_package(nlohmann_json 3.11 QUIET)
if(NOT nlohmann_json_FOUND)
  find_path(TOVRA_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # Expose only the nlohmann folder: putting the host's /usr/include on the cross compiler's
  # path would shadow the mingw C library headers.
  set(nlohmann_dir ${CMAKE_BINARY_DIR}/_nlohmann_include)
  file(MAKE_DIRECTORY ${nlohmann_dir})
  file(CREATE_LINK ${TOVRA_NLOHMANN_INCLUDE}/nlohmann ${nlohmann_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json INTERFACE)
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${nlohmann_dir})
endif()

find_package(Threads REQUIRED)

if(TOVRA_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest as sources; build them with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest 1.11 and later define the GTest:: aliases themselves.
    foreach(lib gtest gtest_main gmock gmock_main)
      if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
      endif()
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# Google Benchmark is for the native builds (bench/CMakeLists.txt).
if(TOVRA_BUILD_BENCH AND NOT WIN32)
  find_package(benchmark REQUIRED)
endif()

if(TOVRA_SHELL_BACKEND STREQUAL "gtk")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  # Its header only: the library is opened at run time (platform/shell/gtk/appindicator_library.cpp).
  pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)

  # GModule's pkg-config file, which WebKitGTK's pulls in, links each program with
  # --export-dynamic, for toolkits that look up signal handlers by name in the program
  # itself. Nothing here does. Exporting every symbol would keep --gc-sections from dropping
  # any unused function and give the dynamic linker a table of thousands of names to search
  # at each lookup during start-up.
  foreach(target GTK3 GDK_PIXBUF WEBKIT WEBKIT_EXTENSION APPINDICATOR)
    get_target_property(options PkgConfig::${target} INTERFACE_LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options "-Wl,--export-dynamic")
      set_property(TARGET PkgConfig::${target} PROPERTY INTERFACE_LINK_OPTIONS "${options}")
    endif()
  endforeach()
endif()

if(TOVRA_SHELL_BACKEND STREQUAL "webview2")
  include(TovraWebView2)
endif()
