include(${CMAKE_CURRENT_LIST_DIR}/../stand_in.cmake)
quarlo_stand_in_targets(OpenSSL::Crypto OpenSSL::SSL)
set(OPENSSL_VERSION 3.0.11)
