# Strict warnings for our own targets only; third-party headers come in as SYSTEM.
function(tovra_strict target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wpedantic -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 at -O2/-O3 reports -Wrestrict inside libstdc++'s own std::string code
    # (GCC bug 105329), not in ours.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
