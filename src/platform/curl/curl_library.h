#pragma once

#include <curl/curl.h>

namespace nivlet {

// The libcurl entry points the client calls. libcurl is opened on the first transfer, not
// linked: linked, it and its TLS stack (OpenSSL, and GnuTLS through librtmp) are mapped
// and initialised at start, megabytes of a process that may never check for an update.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// The soname the package depends on.
inline constexpr const char* kCurlSoname = "libcurl.so.4";

// Opens and initialises libcurl once per process, on the first call (any thread); it stays
// loaded. Null when it is missing or lacks a function: every transfer then fails.
const CurlLibrary* curlLibrary();

}  // namespace nivlet
