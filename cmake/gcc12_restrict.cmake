# GCC 12 at -O3 (the Release build type) reports a false -Wrestrict inside
# libstdc++'s inlined std::string code when a literal and a string
# temporary are added ("." + std::string): the two buffers cannot overlap. The
# warning is silenced for that compiler and build type alone, so that the code
# keeps the plain form and every other build still reports real overlaps.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-restrict>)
endif()
