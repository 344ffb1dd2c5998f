/*
 * Fills a table of libcurl functions by looking each one up at run time, and hands out the same
 * table from then on. The table is published only when every lookup and libcurl's global
 * initialisation succeeded.
 */
#include "platform/curl/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace nivlet {

namespace {

// F is the type of the table's field, taken from libcurl's own declaration, so the untyped address
// gets the right signature.
template <typename F>
bool resolve(void* handle, const char* name, F& into) {
    into = reinterpret_cast<F>(::dlsym(handle, name));
    return into != nullptr;
}

const CurlLibrary* load() {
    // RTLD_NOW makes a library with missing dependencies fail here rather than in the middle of a
    // transfer.
    void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    static CurlLibrary lib;
    const bool complete = resolve(handle, "curl_global_init", lib.globalInit) &&
                          resolve(handle, "curl_easy_init", lib.easyInit) &&
                          resolve(handle, "curl_easy_setopt", lib.easySetopt) &&
                          resolve(handle, "curl_easy_perform", lib.easyPerform) &&
                          resolve(handle, "curl_easy_getinfo", lib.easyGetinfo) &&
                          resolve(handle, "curl_easy_cleanup", lib.easyCleanup) &&
                          resolve(handle, "curl_slist_append", lib.slistAppend) &&
                          resolve(handle, "curl_slist_free_all", lib.slistFreeAll);
    if (!complete || lib.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        ::dlclose(handle);
        return nullptr;
    }
    // Never closed: OpenSSL pins itself in memory anyway, and its exit handlers must find it.
    return &lib;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    static std::once_flag once;
    static const CurlLibrary* lib = nullptr;
    // A failed load is remembered as well: later calls get null without another try.
    std::call_once(once, [] { lib = load(); });
    return lib;
}

}  // namespace nivlet
