# tovra_derive_web_app(<base>): checks the web app's base URL and sets, in the caller's
# scope, every value derived from it: TOVRA_WEB_APP_BASE_VALUE, TOVRA_WEB_APP_HOST,
# TOVRA_WEB_APP_ORIGIN, TOVRA_IDENTIFIER, TOVRA_REMOTE_PATTERN and TOVRA_CONTENT_POLICY.
# A base that is not "https://HOST[:PORT]/app/" stops the configuration with a clear message.
#
# Also a script: cmake -DBASE=<url> -P web_app_base.cmake prints the derived values.

function(tovra_derive_web_app base)
  if(NOT base MATCHES "^https://([a-z0-9]([a-z0-9.-]*[a-z0-9])?)(:[0-9]+)?/app/$")
    message(FATAL_ERROR "TOVRA_WEB_APP_BASE must be an https URL of the form "
                        "https://HOST[:PORT]/app/ (lower-case host, ending in /app/); got \"${base}\"")
  endif()
  set(host "${CMAKE_MATCH_1}")
  if(host MATCHES "\\.\\.|\\.-|-\\.")
    message(FATAL_ERROR "TOVRA_WEB_APP_BASE has an empty or malformed label in its host: \"${base}\"")
  endif()

  # The identifier: the host's labels in reverse order, then ".desktop".
  string(REPLACE "." ";" labels "${host}")
  list(REVERSE labels)
  list(JOIN labels "." reversed)

  # The web app origin as the content policy and the remote grant name it: scheme and host.
  set(origin "https://${host}")
  set(subdomains "https://*.${host}")
  set(gtm "https://*.googletagmanager.com")
  set(TOVRA_WEB_APP_BASE_VALUE "${base}" PARENT_SCOPE)
  set(TOVRA_WEB_APP_HOST "${host}" PARENT_SCOPE)
  set(TOVRA_WEB_APP_ORIGIN "${origin}" PARENT_SCOPE)
  set(TOVRA_IDENTIFIER "${reversed}.desktop" PARENT_SCOPE)
  set(TOVRA_REMOTE_PATTERN "${origin}/*" PARENT_SCOPE)
  set(TOVRA_CONTENT_POLICY
      "default-src 'self' ${origin} ${subdomains}; script-src 'self' 'unsafe-inline' 'unsafe-eval' ${origin} ${gtm}; style-src 'self' 'unsafe-inline' ${origin}; img-src 'self' ${origin} data: blob:; connect-src 'self' ${origin} ${subdomains}; font-src 'self' ${origin} data:; frame-src 'none'"
      PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tovra_derive_web_app("${BASE}")
  message("identifier=${TOVRA_IDENTIFIER}")
  message("remote_pattern=${TOVRA_REMOTE_PATTERN}")
  message("content_policy=${TOVRA_CONTENT_POLICY}")
endif()
