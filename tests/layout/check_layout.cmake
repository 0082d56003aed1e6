# The folder layout is the architecture; this keeps it so.
#   cmake -DSOURCE_DIR=<checkout> -P check_layout.cmake
# Fails naming every include that crosses a boundary:
#   imaging/         no Qt at all
#   imaging/wsq/, imaging/type8/   the codecs: none of the library's
#                    process-wide state (library_state.h) or interface (imaging.h)
#   dispatch/        no widgets, nothing from the viewer (app/)
#   cli/             only dispatch/ and imaging/, nothing from the viewer
#   python/          the same: the Python module is a layer over dispatch/ and imaging/
#   integrations/    host plugins: the imaging library only (no dispatch/, cli/, app/)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(problems "")

# check(<folder> <regex> <why>): every source below <folder> whose include
# lines match <regex> is a problem.
function(check folder regex why)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  if(NOT sources)
    set(problems "${problems}\n  ${folder}/: no sources found" PARENT_SCOPE)
    return()
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "${regex}")
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${source}")
        set(problems "${problems}\n  ${rel}: ${line} (${why})")
      endif()
    endforeach()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

check(imaging "<Q[A-Za-z]*>|<Qt" "the library is Qt-free")
check(imaging/wsq "imaging/(library_state|imaging)\\.h" "codecs keep to their own state")
check(imaging/type8 "imaging/(library_state|imaging)\\.h" "codecs keep to their own state")
check(dispatch "\"app/|<QtWidgets|<QWidget|<QApplication|<QDialog|<QMessageBox" "dispatch is widget-free")
check(cli "\"app/|<QtWidgets|<QWidget|<QApplication" "the converter needs no viewer")
check(python "\"app/|\"cli/|<QtWidgets|<QWidget|<QApplication" "the Python module needs no viewer or converter")
check(integrations "\"(app|dispatch|cli)/" "plugins in other programs are thin layers over the library")

if(problems)
  message(FATAL_ERROR "layout broken:${problems}")
endif()
message(STATUS "layout kept")
