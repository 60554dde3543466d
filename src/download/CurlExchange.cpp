#include "download/CurlExchange.h"

#include <cstdlib>
#include <mutex>

#include "download/SystemCaStore.h"
#include "platform/FileSystem.h"

namespace haulmark {

namespace {
std::mutex g_liveMutex;
int g_liveHandles = 0;

// Seconds allowed for a connection to be made.
constexpr long kConnectTimeoutSeconds = 60;
}  // namespace

CurlHandle::CurlHandle()
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (g_liveHandles == 0 && curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return;
    handle_ = curl_easy_init();
    if (!handle_) {
        if (g_liveHandles == 0)
            curl_global_cleanup();
        return;
    }
    ++g_liveHandles;
}

CurlHandle::~CurlHandle()
{
    if (!handle_)
        return;
    curl_easy_cleanup(handle_);
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (--g_liveHandles == 0)
        curl_global_cleanup();
}

CurlHeaderList::~CurlHeaderList() { curl_slist_free_all(list_); }

bool CurlHeaderList::Append(const std::string& line)
{
    curl_slist* extended = curl_slist_append(list_, line.c_str());
    if (!extended)
        return false;
    list_ = extended;
    return true;
}

static CURLcode AllowOnlyHttp(CURL* handle)
{
#if LIBCURL_VERSION_NUM >= 0x075500
    CURLcode code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    return code;
#else
    const long allowed = CURLPROTO_HTTP | CURLPROTO_HTTPS;
    CURLcode code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS, allowed);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS, allowed);
    return code;
#endif
}

void ApplyUrlAndHeaders(CURL* handle, const std::string& url, CurlHeaderList& headers)
{
    Require(headers.Append("GET"), "Prepare header error");
    Require(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()), "Set header error");
    Require(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), "Set URL error");
}

namespace {
// CURL_CA_BUNDLE names the bundle outright. Otherwise the system's own store:
// the paths compiled into the program's libcurl are those of the system it
// was built on, and the buyer's distribution may keep its store elsewhere.
// On Windows the system's store is the certificate store, which libcurl
// reads itself.
void ApplyTrustStore(CURL* handle)
{
    const char* bundle = std::getenv("CURL_CA_BUNDLE");
    if (bundle && *bundle) {
        Require(curl_easy_setopt(handle, CURLOPT_CAINFO, bundle), "Set verifypeer error");
        return;
    }
#ifdef _WIN32
    Require(curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)),
            "Set verifypeer error");
#else
    const SystemCaStore store = FindSystemCaStore();
    if (!store.bundleFile.empty()) {
        Require(curl_easy_setopt(handle, CURLOPT_CAINFO, store.bundleFile.c_str()), "Set verifypeer error");
    } else if (!store.folder.empty()) {
        Require(curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr), "Set verifypeer error");
        Require(curl_easy_setopt(handle, CURLOPT_CAPATH, store.folder.c_str()), "Set verifypeer error");
    }
#endif
}
}  // namespace

void ApplyCommonOptions(CURL* handle)
{
    Require(AllowOnlyHttp(handle), "Set protocols error");
    Require(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L), "Set verifypeer error");
    Require(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L), "Set verifypeer error");
    ApplyTrustStore(handle);
    Require(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L), "Set no signal error");
    Require(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds), "Set connect timeout error");
}

void ApplyProxy(CURL* handle, const ProxySettings& proxy, bool tunnel)
{
    // Without a proxy of its own the exchange goes as libcurl's defaults
    // say: through http_proxy, https_proxy or ALL_PROXY when the buyer's
    // environment names one, past it for the hosts of no_proxy.
    if (!proxy.Enabled())
        return;
    // The credentials are set even when both are empty: a lone colon.
    const std::string address = proxy.server + ":" + proxy.port;
    const std::string credentials = proxy.user + ":" + proxy.password;
    Require(curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L), "Set Http proxy tunnel error");
    Require(curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)), "Set proxy type error");
    Require(curl_easy_setopt(handle, CURLOPT_PROXY, address.c_str()), "Set proxy error");
    Require(curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, credentials.c_str()), "Set user/pwd error");
}

// The trace holds the proxy's credentials: it is the user's alone, and it
// is never written through a link or into another user's file of that name.
static FILE* OpenTraceFile(const std::string& name)
{
    return OpenPrivateFileToAppend(name);
}

TraceFile::TraceFile(const TraceSettings& settings, const char* marker)
{
    if (!settings.enabled)
        return;
    file_ = OpenTraceFile(settings.fileName);
    if (file_)
        std::fputs(marker, file_);
}

TraceFile::~TraceFile()
{
    if (file_)
        std::fclose(file_);
}

void TraceFile::Attach(CURL* handle) const
{
    if (!file_)
        return;
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_STDERR, file_);
}

CURLcode PerformInterruptible(CURL* handle, const std::function<bool()>& shouldStop, unsigned pollMs)
{
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int queued = 0;
            CURLMsg* message = curl_multi_info_read(multi, &queued);
            result = (message && message->msg == CURLMSG_DONE) ? message->data.result : CURLE_FAILED_INIT;
            break;
        }
        if (shouldStop())
            break;
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(pollMs), nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (shouldStop())
            break;
    }
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace haulmark
