# Strict warnings for our own targets only; third-party headers come in as SYSTEM.
function(tovra_strict target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wpedantic -Werror)
endfunction()
