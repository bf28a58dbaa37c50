# Makes a minisign key pair for the test variant of the program and the source that compiles its
# public key in. Run at build time into the build folder; no key is ever part of the sources.
# Inputs: OUTPUT_DIR.
file(REMOVE "${OUTPUT_DIR}/test-update-key.pub" "${OUTPUT_DIR}/test-update-key.sec")
execute_process(
    COMMAND minisign -G -W -p "${OUTPUT_DIR}/test-update-key.pub" -s "${OUTPUT_DIR}/test-update-key.sec"
    RESULT_VARIABLE made OUTPUT_QUIET ERROR_VARIABLE complaint)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "minisign could not make the test update key: ${complaint}")
endif()
execute_process(COMMAND base64 -w0 "${OUTPUT_DIR}/test-update-key.pub"
    OUTPUT_VARIABLE key RESULT_VARIABLE encoded)
if(NOT encoded EQUAL 0)
    message(FATAL_ERROR "could not encode the test update key")
endif()
file(WRITE "${OUTPUT_DIR}/update_key_testpages.cpp"
"// Generated at build time: the public half of the test update key.
#include \"config/update_key.hpp\"

namespace zorvia::config {

std::string_view update_public_key() { return \"${key}\"; }

} // namespace zorvia::config
")
