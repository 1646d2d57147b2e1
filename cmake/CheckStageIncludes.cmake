# Fails when a file of one stage of core/ includes a header of a stage it may not see: stages depend
# one way only, in the order the data flows. Run by the build for each stage; see vindra_stage().
#   STAGE    the stage's folder below core/
#   ALLOWED  the folders below core/ it may include (itself and what it links)
#   SOURCES  its files
#   STAMP    written when all is well
# ALLOWED and SOURCES are lists joined with "|".
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" ALLOWED "${ALLOWED}")
string(REPLACE "|" ";" SOURCES "${SOURCES}")
list(REMOVE_ITEM SOURCES "")
foreach(source IN LISTS SOURCES)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"core/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"core/([^/\"]+)/.*$" "\\1" folder "${line}")
        if(NOT folder IN_LIST ALLOWED)
            message(FATAL_ERROR "${source}: the ${STAGE} stage may not include ${line}; it sees only: ${ALLOWED}")
        endif()
    endforeach()
endforeach()
file(TOUCH "${STAMP}")
