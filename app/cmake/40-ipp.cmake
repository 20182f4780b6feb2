# IPP print service: message codec, virtual printer and job model, operations and the
# pipeline stage that serves them.
velloway_module(app_ipp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_codec.cpp
  LIBS
    Qt6::Core)
