# Script mode: writes OUT, a C++ file defining one std::string_view function
# per input file (named after the file, in NAMESPACE), holding its text.
#   cmake -DOUT=... -DNAMESPACE=... -DINPUTS="a.js|b.js" -P VesperEmbedText.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(content "// Generated from the shell's page scripts; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME_WE)
  string(MAKE_C_IDENTIFIER "${name}" name)
  file(READ "${input}" text)
  string(FIND "${text}" ")vesper_embed\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw-string delimiter")
  endif()
  string(APPEND content "\nstd::string_view ${name}_script()\n{\n    return R\"vesper_embed(${text})vesper_embed\";\n}\n")
endforeach()
string(APPEND content "\n} // namespace ${NAMESPACE}\n")
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
