# IPP print service: message codec, virtual printer and job model, operations and the
# pipeline stage that serves them. Neither app_platform nor app_net is named in LIBS
# (libapp links every module whole); tests and benchmarks link them themselves.
velloway_module(app_ipp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_job.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_printer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_print_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/urf_decoder.cpp
  LIBS
    Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core QCoro6::Network)
