# Writes OUTPUT: a C++ source defining the const char* SYMBOL with the text of INPUT.
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\nextern const char* const ${SYMBOL};\nconst char* const ${SYMBOL} = R\"KVTEXT(${text})KVTEXT\";\n")
