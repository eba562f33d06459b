// One HTTP GET through libcurl, for the downloaded data package.
#include "os/online/online.h"
#include <curl/curl.h>

namespace Qd {

namespace {
struct Sink {
    std::vector<u8>* body;
    std::size_t max;
    bool tooLarge = false;
};
// Returning fewer bytes than were offered makes libcurl abort the transfer. The tooLarge flag lets
// osHttpGet tell this case from a network failure.
std::size_t sinkWrite(char* p, std::size_t size, std::size_t n, void* user)
{
    auto* s = static_cast<Sink*>(user);
    if (s->body->size() + size * n > s->max) {
        s->tooLarge = true;
        return 0;
    }
    s->body->insert(s->body->end(), p, p + size * n);
    return size * n;
}
// A non-zero return makes libcurl abort, so setting the flag from another thread ends a running
// download. A null stop means it cannot be cancelled this way.
int stopCheck(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return stop && static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}
} // namespace

OsHttpResult osHttpGet(const std::string& url, std::size_t maxBytes, s32 timeoutMs, const std::atomic<bool>* stop)
{
    OsHttpResult r;
    if (!osServiceAddressValid(url)) {
        r.status = OsOnlineStatus::InvalidArgument;
        return r;
    }
    // The static runs the global initialisation once, on the first valid request, and keeps its
    // outcome for later calls.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* c = ready ? curl_easy_init() : nullptr;
    if (!c) {
        r.status = OsOnlineStatus::Unavailable;
        return r;
    }
    Sink sink{&r.body, maxBytes};
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/octet-stream");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sinkWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // libcurl calls the progress function only when NOPROGRESS is switched off, so stopCheck
    // depends on this line.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopCheck);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
    CURLcode rc = curl_easy_perform(c);
    // Ok means only that the transfer finished. A 404 also lands here with its body, so callers
    // must look at httpStatus as well.
    if (rc == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.httpStatus);
        r.status = OsOnlineStatus::Ok;
    } else {
        // A timeout and a requested stop both come out as Unavailable, and any partial body is
        // dropped.
        r.status = sink.tooLarge ? OsOnlineStatus::InvalidArgument : OsOnlineStatus::Unavailable;
        r.body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return r;
}

} // namespace Qd
