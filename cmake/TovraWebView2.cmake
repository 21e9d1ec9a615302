# Microsoft's WebView2 SDK, restored from NuGet into the build tree at configure time with
# the machine's dotnet client (a restore project that only downloads the package). Nothing
# of the SDK is kept in the sources. Sets:
#   TOVRA_WEBVIEW2_INCLUDE  the folder with WebView2.h
#   TOVRA_WEBVIEW2_LOADER   runtimes/win-x64/native/WebView2Loader.dll
include_guard(GLOBAL)

set(TOVRA_WEBVIEW2_VERSION 1.0.3719.77 CACHE STRING "The pinned Microsoft.Web.WebView2 package")
set(sdk_root ${CMAKE_BINARY_DIR}/_webview2)
set(sdk_dir ${sdk_root}/packages/microsoft.web.webview2/${TOVRA_WEBVIEW2_VERSION})

if(NOT EXISTS ${sdk_dir}/build/native/include/WebView2.h)
  find_program(TOVRA_DOTNET dotnet REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  file(WRITE ${sdk_root}/restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${TOVRA_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${TOVRA_WEBVIEW2_VERSION} from NuGet")
  execute_process(
    COMMAND ${TOVRA_DOTNET} restore ${sdk_root}/restore.csproj --packages ${sdk_root}/packages
    WORKING_DIRECTORY ${sdk_root}
    RESULT_VARIABLE restored OUTPUT_VARIABLE restore_log ERROR_VARIABLE restore_log)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${sdk_dir}/build/native/include/WebView2.h)
    message(FATAL_ERROR "Restoring Microsoft.Web.WebView2 ${TOVRA_WEBVIEW2_VERSION} failed:\n${restore_log}")
  endif()
endif()

set(TOVRA_WEBVIEW2_INCLUDE ${sdk_dir}/build/native/include)
set(TOVRA_WEBVIEW2_LOADER ${sdk_dir}/runtimes/win-x64/native/WebView2Loader.dll)
# The runtime version the SDK was made for, read from its options header (which needs WRL,
# so the program does not include it): the environment options name it as the target.
file(STRINGS ${TOVRA_WEBVIEW2_INCLUDE}/WebView2EnvironmentOptions.h target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"[0-9.]+\"" TOVRA_WEBVIEW2_TARGET_VERSION "${target_line}")
if(NOT TOVRA_WEBVIEW2_TARGET_VERSION)
  message(FATAL_ERROR "WebView2EnvironmentOptions.h names no target runtime version")
endif()
