# IPP: codec (with libcups as an independent reader and writer), printer and job model,
# print service over the HTTP layer, and real ipptool runs.
velloway_gtest(test_ipp_codec LABEL ipp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ipp_codec_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ipp_codec_cups_test.cpp
  LIBS app_ipp Cups::Cups)
