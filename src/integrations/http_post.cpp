/*
 * Runs one libcurl easy transfer and turns its outcome into a THttpPostAnswer or an Exception. The
 * handle and the header list are held by unique_ptrs, so any throw after their creation frees
 * them. Time is bounded three ways: the connect time-out, a total of connect plus receive, and
 * WatchReceive, a progress callback that measures the receive time from the moment the request was
 * ready to go.
 */
#include "integrations/http_post.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include "common/exception.h"

namespace zant {

namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init must run before any handle is made; call_once runs it once, on whichever thread
// calls HttpPost first.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

//! Ends a transfer whose answer takes longer than the receive time-out after the request
//! was ready to go (connection and TLS set up).
struct TReceiveWatch {
  CURL* Curl = nullptr;
  curl_off_t ReceiveUs = 0;
  bool Expired = false;
};

// PRETRANSFER_TIME is 0 until the connection is ready, so nothing expires while connecting. With a
// receive time-out of 60000 ms ReceiveUs is 60,000,000; a transfer ready at 0.4 s expires at the
// first call where the total passes 60.4 s, and returning 1 makes libcurl abort it.
int WatchReceive(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* watch = static_cast<TReceiveWatch*>(data);
  curl_off_t ready = 0, elapsed = 0;
  curl_easy_getinfo(watch->Curl, CURLINFO_PRETRANSFER_TIME_T, &ready);
  curl_easy_getinfo(watch->Curl, CURLINFO_TOTAL_TIME_T, &elapsed);
  watch->Expired = ready > 0 && elapsed - ready > watch->ReceiveUs;
  return watch->Expired ? 1 : 0;
}

long Bound(int ms, int fallback) {
  return ms > 0 ? ms : fallback;
}

}  // namespace

THttpPostAnswer HttpPost(const THttpPostRequest& request) {
  InitCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Exception(request.URL + ": cannot create an HTTP client");
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& line : request.Headers) {
    // curl_slist_append returns the list's head, the same pointer when the list is not empty, or
    // null leaving the old list alone; releasing before reset keeps reset from freeing the very
    // list it is handed.
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (!list) throw Exception(request.URL + ": out of memory");
    headers.release();
    headers.reset(list);
  }
  const long connectMs = Bound(request.ConnectTimeoutMs, kHttpPostConnectTimeoutMs);
  const long receiveMs = Bound(request.ReceiveTimeoutMs, kHttpPostReceiveTimeoutMs);
  THttpPostAnswer answer;
  std::array<char, CURL_ERROR_SIZE> error{};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.URL.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (request.Method == THttpMethod::Post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  // An empty value would make libcurl offer every encoding it supports, so the option is left
  // unset to offer none.
  if (!request.AcceptEncoding.empty()) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, request.AcceptEncoding.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, connectMs + receiveMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());
  TReceiveWatch watch{c, static_cast<curl_off_t>(receiveMs) * 1000, false};
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &WatchReceive);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(c);
  // Checked before the result code, which after the callback's abort would only say that the
  // transfer was aborted.
  if (watch.Expired)
    throw Exception(request.URL + ": no answer within " + std::to_string(receiveMs) + " ms (receive timed out)");
  if (code != CURLE_OK) throw Exception(request.URL + ": " + (error[0] ? error.data() : curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

}  // namespace zant
