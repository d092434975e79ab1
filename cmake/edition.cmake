# Generates the build-profile header from the QUARLO_PROFILE option. Secrets never live in the
# repository: the server address and the built-in credentials come from the build environment
# (QUARLO_SERVER_URL, QUARLO_REPORT_TOKEN, QUARLO_REPORT_CHAT_ID, QUARLO_TG_APP, QUARLO_TG_SPARE,
# QUARLO_STORE_APP_VERSION) and are empty when it does not set them. A full copy has no build module.
# The public key that release packages are signed with (QUARLO_UPDATE_PUBLIC_KEY, base64 of 32
# bytes) is not secret; without it the program never installs an update. QUARLO_PACKAGED marks a
# packaged release build, the only kind that replaces itself. QUARLO_UPDATE_HOSTS names, comma
# separated, the hosts besides the server's own that the update download may be redirected to.
set(QUARLO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(_b64 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

function(_quarlo_hex_to_base64 hex out)
  string(LENGTH "${hex}" n)
  math(EXPR nbytes "${n} / 2")
  set(result "")
  set(i 0)
  while(i LESS nbytes)
    set(v 0)
    set(count 0)
    foreach(j RANGE 0 2)
      math(EXPR idx "${i} + ${j}")
      if(idx LESS nbytes)
        math(EXPR off "${idx} * 2")
        string(SUBSTRING "${hex}" ${off} 2 byte)
        math(EXPR v "(${v} << 8) | 0x${byte}")
        math(EXPR count "${count} + 1")
      else()
        math(EXPR v "${v} << 8")
      endif()
    endforeach()
    foreach(shift 18 12 6 0)
      math(EXPR c "(${v} >> ${shift}) & 63")
      string(SUBSTRING "${_b64}" ${c} 1 ch)
      string(APPEND result "${ch}")
    endforeach()
    if(count EQUAL 1)
      string(REGEX REPLACE "..$" "==" result "${result}")
    elseif(count EQUAL 2)
      string(REGEX REPLACE ".$" "=" result "${result}")
    endif()
    math(EXPR i "${i} + 3")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# A scrambled pair: a fresh 16-byte key and the text's UTF-8 bytes XOR-ed with it, both Base64.
function(_quarlo_scramble text out)
  string(RANDOM LENGTH 32 ALPHABET "0123456789abcdef" keyhex)
  string(HEX "${text}" texthex)
  string(LENGTH "${texthex}" n)
  math(EXPR nbytes "${n} / 2")
  set(datahex "")
  set(i 0)
  while(i LESS nbytes)
    math(EXPR off "${i} * 2")
    math(EXPR koff "(${i} % 16) * 2")
    string(SUBSTRING "${texthex}" ${off} 2 b)
    string(SUBSTRING "${keyhex}" ${koff} 2 k)
    math(EXPR x "0x${b} ^ 0x${k}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" x "${x}")
    string(LENGTH "${x}" xl)
    if(xl EQUAL 1)
      set(x "0${x}")
    endif()
    string(APPEND datahex "${x}")
    math(EXPR i "${i} + 1")
  endwhile()
  _quarlo_hex_to_base64("${keyhex}" key64)
  _quarlo_hex_to_base64("${datahex}" data64)
  set(${out} "{\"${key64}\", \"${data64}\"}" PARENT_SCOPE)
endfunction()

function(_quarlo_c_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

if(NOT QUARLO_PROFILE MATCHES "^(full|tester|store)$")
  message(FATAL_ERROR "QUARLO_PROFILE must be full, tester or store, not '${QUARLO_PROFILE}'")
endif()

set(_update_key "$ENV{QUARLO_UPDATE_PUBLIC_KEY}")
if(NOT _update_key STREQUAL "" AND NOT _update_key MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "QUARLO_UPDATE_PUBLIC_KEY must be base64 text")
endif()
if(QUARLO_PACKAGED)
  set(_packaged true)
else()
  set(_packaged false)
endif()
set(_inputs "${QUARLO_PROFILE}|${_update_key}|${_packaged}|$ENV{QUARLO_SERVER_URL}|$ENV{QUARLO_REPORT_TOKEN}|$ENV{QUARLO_REPORT_CHAT_ID}|$ENV{QUARLO_TG_APP}|$ENV{QUARLO_TG_SPARE}|$ENV{QUARLO_STORE_APP_VERSION}|$ENV{QUARLO_UPDATE_HOSTS}")
string(SHA256 _inputs_hash "${_inputs}")
set(_header ${QUARLO_GENERATED_DIR}/edition_build.h)
if(NOT EXISTS ${_header} OR NOT "${_inputs_hash}" STREQUAL "${QUARLO_EDITION_INPUTS_HASH}")
  set(present false)
  set(store false)
  set(edition "")
  if(QUARLO_PROFILE STREQUAL "tester" OR QUARLO_PROFILE STREQUAL "store")
    set(present true)
    set(edition "tester")
    if(QUARLO_PROFILE STREQUAL "store")
      set(store true)
    endif()
  endif()
  set(server "")
  set(token "")
  set(chat "")
  set(tg_app "")
  set(tg_spare "")
  set(store_version "")
  if(present)
    set(server "$ENV{QUARLO_SERVER_URL}")
    set(token "$ENV{QUARLO_REPORT_TOKEN}")
    set(chat "$ENV{QUARLO_REPORT_CHAT_ID}")
    set(tg_app "$ENV{QUARLO_TG_APP}")
    set(tg_spare "$ENV{QUARLO_TG_SPARE}")
    set(store_version "$ENV{QUARLO_STORE_APP_VERSION}")
  endif()
  _quarlo_c_string("${edition}" edition_c)
  _quarlo_c_string("${server}" server_c)
  _quarlo_c_string("${chat}" chat_c)
  _quarlo_c_string("${store_version}" store_version_c)
  _quarlo_c_string("${_update_key}" update_key_c)
  _quarlo_c_string("$ENV{QUARLO_UPDATE_HOSTS}" update_hosts_c)
  _quarlo_scramble("${token}" token_x)
  _quarlo_scramble("${tg_app}" tg_app_x)
  _quarlo_scramble("${tg_spare}" tg_spare_x)
  set(has_store_version false)
  if(present AND store AND NOT store_version STREQUAL "")
    set(has_store_version true)
  endif()
  file(WRITE ${_header}.tmp "// Generated from the build profile; the program only reads it.
#pragma once
#include <string_view>

namespace quarlo::edition_build {

struct Scrambled {
    std::string_view key;
    std::string_view data;
};

inline constexpr bool PRESENT = ${present};
inline constexpr std::string_view EDITION = ${edition_c};
inline constexpr bool STORE = ${store};
inline constexpr std::string_view SERVER_URL = ${server_c};
inline constexpr Scrambled REPORT_TOKEN_X = ${token_x};
inline constexpr std::string_view REPORT_CHAT_ID = ${chat_c};
inline constexpr Scrambled TG_APP_X = ${tg_app_x};
inline constexpr Scrambled TG_SPARE_X = ${tg_spare_x};
inline constexpr bool HAS_STORE_APP_VERSION = ${has_store_version};
inline constexpr std::string_view STORE_APP_VERSION = ${store_version_c};
inline constexpr std::string_view UPDATE_PUBLIC_KEY = ${update_key_c};
inline constexpr std::string_view UPDATE_HOSTS = ${update_hosts_c};
inline constexpr bool PACKAGED_RELEASE = ${_packaged};

}  // namespace quarlo::edition_build
")
  file(RENAME ${_header}.tmp ${_header})
  set(QUARLO_EDITION_INPUTS_HASH "${_inputs_hash}" CACHE INTERNAL "")
endif()
