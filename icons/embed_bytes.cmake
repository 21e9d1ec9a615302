# Writes a C++ source that holds the bytes of a file as an array, at build time.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DTEMPLATE=file.cpp.in -P embed_bytes.cmake
# The template names the bytes @BYTES@ and their count @BYTE_COUNT@.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR BYTE_COUNT "${hex_length} / 2")
# 32 bytes a line keeps the generated file readable in a diff viewer.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" BYTES "${BYTES}")
configure_file("${TEMPLATE}" "${OUTPUT}.tmp" @ONLY)
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
