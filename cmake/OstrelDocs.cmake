# OSTREL_BUILD_DOCS: the API reference, HTML made by Doxygen from the public headers with
# the README as its main page, in <build>/docs/html/index.html. The target docs is part
# of the build when the option is on; any Doxygen warning fails it.

find_package(Doxygen REQUIRED)

set(OSTREL_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${OSTREL_DOCS_DIR}/Doxyfile @ONLY)
file(GLOB_RECURSE ostrel_public_headers CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/OstrelSDK/*.h ${PROJECT_SOURCE_DIR}/sdk/include/OstrelSDK/*.h)
file(GLOB ostrel_doc_images CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/bench/*.svg)

add_custom_command(
  OUTPUT ${OSTREL_DOCS_DIR}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${OSTREL_DOCS_DIR}/html
  COMMAND Doxygen::doxygen ${OSTREL_DOCS_DIR}/Doxyfile
  DEPENDS ${OSTREL_DOCS_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/docs/markdown_headings.sed
          ${ostrel_public_headers} ${ostrel_doc_images}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API reference (Doxygen): ${OSTREL_DOCS_DIR}/html/index.html"
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${OSTREL_DOCS_DIR}/html/index.html)
