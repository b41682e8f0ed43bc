# The texts that the users' documents share, each kept once in packaging/shared/ and written into
# every document that shows it, in that document's form.
#
# Included by Packaging.cmake: sets CROPNAME_<NAME>_<FORM> for the templates (README.in,
# CropName.txt.in, cropname.1.in), which the build fills in.
# Run as a script, it writes the shared texts into README.md, which is read on the forge and so
# committed as it is shown:
#   cmake -P packaging/Documents.cmake
# and with -DCHECK=ON it changes nothing and fails where README.md differs from them (a test).

set(CROPNAME_SHARED_DIR ${CMAKE_CURRENT_LIST_DIR}/shared)

# Each shared text: its file, and the heading in README.md whose first fenced block it is.
set(CROPNAME_SHARED_TEXTS usage-linux examples-linux usage-windows)
set(CROPNAME_README_HEADING_usage-linux "## What it does")
set(CROPNAME_README_HEADING_examples-linux "## Examples")

# The text without its last line end: a template puts it on a line of its own.
function(cropname_read_shared name out)
  file(READ ${CROPNAME_SHARED_DIR}/${name}.txt text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Plain text indented by indent blanks; an empty line stays empty.
function(cropname_indent text indent out)
  string(REPEAT " " ${indent} blanks)
  string(REPLACE "\n" "\n${blanks}" text "${blanks}${text}")
  # Twice, for the second of two empty lines in a row.
  string(REPLACE "\n${blanks}\n" "\n\n" text "${text}")
  string(REPLACE "\n${blanks}\n" "\n\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Lines for troff's example block (.EX), where a backslash, a minus and a quote are written out.
function(cropname_troff_example text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "'" "\\(aq" text "${text}")
  # A line that begins with a dot or a quote would be read as a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# configure_file's NEWLINE_STYLE converts the template's own line ends, not those of the texts
# filled in.
function(cropname_configure_crlf template output)
  file(READ ${template} text)
  string(CONFIGURE "${text}" text @ONLY)
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  get_filename_component(readme ${CMAKE_CURRENT_LIST_DIR}/../README.md ABSOLUTE)
  file(READ ${readme} old)
  set(new "${old}")
  foreach(name IN LISTS CROPNAME_SHARED_TEXTS)
    set(heading "${CROPNAME_README_HEADING_${name}}")
    if(heading STREQUAL "")
      continue()
    endif()
    cropname_read_shared(${name} text)
    string(FIND "${new}" "\n${heading}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.md has no heading \"${heading}\" for packaging/shared/${name}.txt")
    endif()
    string(SUBSTRING "${new}" ${at} -1 rest)
    string(FIND "${rest}" "\n```" open)
    if(open EQUAL -1)
      message(FATAL_ERROR "README.md has no fenced block under \"${heading}\"")
    endif()
    math(EXPR open "${open} + 1")
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "\n" open_end)
    math(EXPR open_end "${open_end} + 1")
    string(SUBSTRING "${rest}" ${open_end} -1 rest)
    string(FIND "${rest}" "\n```" close)
    if(close EQUAL -1)
      message(FATAL_ERROR "README.md's fenced block under \"${heading}\" is not closed")
    endif()
    math(EXPR block_start "${at} + ${open} + ${open_end}")
    math(EXPR block_end "${block_start} + ${close}")
    string(SUBSTRING "${new}" 0 ${block_start} before)
    string(SUBSTRING "${new}" ${block_end} -1 after)
    set(new "${before}${text}${after}")
  endforeach()
  if(new STREQUAL old)
    return()
  endif()
  if(CHECK)
    message(FATAL_ERROR "README.md does not show the texts of packaging/shared/ as they are; "
                        "cmake -P packaging/Documents.cmake writes them in")
  endif()
  file(WRITE ${readme} "${new}")
  return()
endif()

cropname_read_shared(usage-linux usage_linux)
cropname_indent("${usage_linux}" 4 CROPNAME_USAGE_LINUX_PLAIN)
cropname_read_shared(usage-windows usage_windows)
cropname_indent("${usage_windows}" 2 CROPNAME_USAGE_WINDOWS_PLAIN)
cropname_read_shared(examples-linux examples_linux)
cropname_troff_example("${examples_linux}" CROPNAME_EXAMPLES_LINUX_TROFF)
foreach(name IN LISTS CROPNAME_SHARED_TEXTS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CROPNAME_SHARED_DIR}/${name}.txt)
endforeach()
