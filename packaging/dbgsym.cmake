# Run by CPack after the install into its staging folder, before the package is made: moves the
# debug information of every program into the debug-symbols package orvanta-vexa-dbgsym, where
# a debugger finds it by the program's build id (/usr/lib/debug/.build-id/xx/yyyy.debug), and
# strips the program as Debian's own packages are stripped. The package is written beside the
# main one. CPack's own debug-info package is not used: it lists build paths in its md5sums and
# carries no copyright, which lintian rejects.
cmake_minimum_required(VERSION 3.22)

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(objcopy "${CPACK_ORVANTA_OBJCOPY}")
set(strip "${CPACK_ORVANTA_STRIP}")
set(readelf "${CPACK_ORVANTA_READELF}")
foreach(tool objcopy strip readelf)
  if(NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "dbgsym: no ${tool} (${${tool}})")
  endif()
endforeach()

set(name "${CPACK_PACKAGE_NAME}-dbgsym")
set(version "${CPACK_PACKAGE_VERSION}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(root "${CPACK_TOPLEVEL_DIRECTORY}/${name}")
file(REMOVE_RECURSE "${root}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dbgsym: ${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()

# Every ELF file of the package: only those carry debug information.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${stage}/*")
set(build_ids)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND env LC_ALL=C "${readelf}" -n "${file}" OUTPUT_VARIABLE notes
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "dbgsym: ${file} has no build id, so no debugger could find its symbols")
  endif()
  set(debug_dir "${root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}")
  set(debug_file "${debug_dir}/${CMAKE_MATCH_2}.debug")
  list(APPEND build_ids "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  file(MAKE_DIRECTORY "${debug_dir}")
  # The same steps and options as Debian's dh_strip.
  run("${objcopy}" --only-keep-debug --compress-debug-sections "${file}" "${debug_file}")
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  run("${strip}" --remove-section=.comment --remove-section=.note --strip-unneeded "${file}")
  run("${objcopy}" --add-gnu-debuglink "${debug_file}" "${file}")
  file(RELATIVE_PATH shown "${stage}" "${file}")
  message(STATUS "dbgsym: ${shown} -> /usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
endforeach()
if(NOT build_ids)
  message(FATAL_ERROR "dbgsym: no program in ${stage}")
endif()

# Its copyright and changelog are the main package's, which it depends on: the folder of its
# documentation leads there, as in Debian's own debug-symbols packages.
file(MAKE_DIRECTORY "${root}/usr/share/doc")
file(CREATE_LINK "${CPACK_PACKAGE_NAME}" "${root}/usr/share/doc/${name}" SYMBOLIC)

# Control files: sums of every file, the size in KiB as dpkg-gencontrol counts it (a file
# rounded up to whole KiB, one for each folder).
file(GLOB_RECURSE payload LIST_DIRECTORIES true RELATIVE "${root}" "${root}/usr/*")
list(SORT payload)
set(sums "")
set(kib 0)
foreach(rel IN LISTS payload)
  if(IS_SYMLINK "${root}/${rel}")
    continue()
  elseif(IS_DIRECTORY "${root}/${rel}")
    file(CHMOD "${root}/${rel}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    math(EXPR kib "${kib} + 1")
  else()
    file(MD5 "${root}/${rel}" md5)
    string(APPEND sums "${md5}  ${rel}\n")
    file(SIZE "${root}/${rel}" bytes)
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endif()
endforeach()
list(JOIN build_ids " " build_ids)
file(MAKE_DIRECTORY "${root}/DEBIAN")
file(CHMOD "${root}/DEBIAN" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(WRITE "${root}/DEBIAN/md5sums" "${sums}")
file(WRITE "${root}/DEBIAN/control" "Package: ${name}
Source: ${CPACK_PACKAGE_NAME}
Version: ${version}
Auto-Built-Package: debug-symbols
Architecture: ${arch}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${kib}
Depends: ${CPACK_PACKAGE_NAME} (= ${version})
Section: debug
Priority: optional
Description: debug symbols for ${CPACK_PACKAGE_NAME}
Build-Ids: ${build_ids}
")
foreach(f control md5sums)
  file(CHMOD "${root}/DEBIAN/${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

file(MAKE_DIRECTORY "${CPACK_PACKAGE_DIRECTORY}")
set(out "${CPACK_PACKAGE_DIRECTORY}/${name}_${version}_${arch}.deb")
run(dpkg-deb --root-owner-group -Zxz --build "${root}" "${out}")
message(STATUS "dbgsym: package ${out}")
