#pragma once
// libcurl, opened with dlopen when the first HTTP client is made rather than linked. The server mode never
// makes a request, so it never pays for loading libcurl and the two dozen libraries it pulls in
// (TLS, Kerberos, LDAP, SSH, ...); only the window's network features load it, once.
//
//   const CurlLibrary& curl = CurlLibrary::get();   // throws HttpError when libcurl is missing
//   CURL* e = curl.easy_init();
//   curl.easy_setopt(e, CURLOPT_URL, url);
//
// The members carry libcurl's own names without the "curl_" prefix; libcurl.h supplies only the
// types and constants. curl_global_init has run once when get() returns.
#include <curl/curl.h>

namespace vellumar::net {

struct CurlLibrary {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  CURLM* (*multi_init)() = nullptr;
  CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
  CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
  CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;

  // Loads libcurl on the first call (thread-safe) and keeps it for the life of the process. A
  // failed load is not cached: each later call tries again. Throws HttpError (kind Unknown).
  static const CurlLibrary& get();
  // Whether this process has loaded libcurl through get() (for tests of the server's start).
  static bool loaded();
};

}  // namespace vellumar::net
