# Makes the end-to-end tests' own publisher key at build time, with the publisher tool: the
# private key file (never committed) and the header that builds it into a test launcher.
# -DTOOL=<orvanta_update_sign> -DKEY_FILE=<path> -DHEADER=<path>
file(REMOVE "${KEY_FILE}")
execute_process(COMMAND "${TOOL}" keygen "${KEY_FILE}"
                OUTPUT_VARIABLE public_key RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "orvanta_update_sign keygen failed: ${result}")
endif()
file(WRITE "${HEADER}" "#pragma once\n// The end-to-end tests' own key, made at build time.\n"
                       "#define ORVANTA_UPDATE_PUBLIC_KEYS \"${public_key}\"\n")
