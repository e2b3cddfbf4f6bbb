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

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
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
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (!list) throw Exception(request.URL + ": out of memory");
    headers.release();
    headers.reset(list);
  }
  const long connectMs = Bound(request.ConnectTimeoutMs, kDefaultConnectTimeoutMs);
  const long receiveMs = Bound(request.ReceiveTimeoutMs, kDefaultReceiveTimeoutMs);
  THttpPostAnswer answer;
  std::array<char, CURL_ERROR_SIZE> error{};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.URL.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, connectMs + receiveMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) throw Exception(request.URL + ": " + (error[0] ? error.data() : curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

}  // namespace zant
