# Writes the launcher entry or the AppStream metadata from config/app.json,
# so that the identity, the version and the release list have one source.
#   cmake -DAPP_JSON=... -DRELEASES=... -DUPDATE_HOST=... -DTEMPLATE=... -DOUTPUT=...
#         -DFORMAT=desktop|xml -P generate.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${APP_JSON}" app)
string(JSON PELLIX_PRODUCT_NAME GET "${app}" identity productName)
string(JSON PELLIX_VERSION GET "${app}" identity version)
string(JSON PELLIX_IDENTIFIER GET "${app}" identity identifier)
string(JSON PELLIX_EXECUTABLE GET "${app}" identity packageName)
# What a person reads in the launcher and the software centre: the one-line
# summary, not the configuration's internal description.
string(JSON PELLIX_SUMMARY GET "${app}" identity summary)
string(JSON authors_count LENGTH "${app}" identity authors)
set(authors)
math(EXPR last "${authors_count} - 1")
foreach(i RANGE ${last})
  string(JSON author GET "${app}" identity authors ${i})
  list(APPEND authors "${author}")
endforeach()
list(JOIN authors ", " PELLIX_AUTHORS)
set(PELLIX_UPDATE_HOST "${UPDATE_HOST}")

# The release list: the version being built first, then the published ones
# before it. A published version newer than the configuration's means the
# configuration was not bumped.
string(TIMESTAMP build_date "%Y-%m-%d" UTC)
set(current_date "${build_date}")
set(older)
file(STRINGS "${RELEASES}" lines REGEX "^[^#]")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+) ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    message(FATAL_ERROR "${RELEASES}: not \"<version> <YYYY-MM-DD>\": ${line}")
  endif()
  set(version "${CMAKE_MATCH_1}")
  set(date "${CMAKE_MATCH_2}")
  if(version VERSION_EQUAL PELLIX_VERSION)
    set(current_date "${date}")
  elseif(version VERSION_GREATER PELLIX_VERSION)
    message(FATAL_ERROR "${RELEASES}: release ${version} is newer than the configuration's version ${PELLIX_VERSION}")
  else()
    string(APPEND older "\n    <release version=\"${version}\" date=\"${date}\"/>")
  endif()
endforeach()
set(PELLIX_RELEASES "    <release version=\"${PELLIX_VERSION}\" date=\"${current_date}\"/>${older}")

if(FORMAT STREQUAL "xml")
  foreach(name PELLIX_PRODUCT_NAME PELLIX_SUMMARY PELLIX_AUTHORS)
    string(REPLACE "&" "&amp;" value "${${name}}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(${name} "${value}")
  endforeach()
endif()

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
