# Writes the text file INPUT as a C++ raw string literal to OUTPUT.  With
# DROP_COMMENT_LINES, lines whose first characters other than blanks are //
# are left out: the developer's notes stay in the source, and every page
# written carries the script without them.
file(READ ${INPUT} content)
if(DROP_COMMENT_LINES)
  string(REGEX REPLACE "^[ \t]*//[^\n]*\n" "" content "${content}")
  string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" content "${content}")
endif()
string(FIND "${content}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "R\"embedded(${content})embedded\"\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
