#include "platform/WebEngine.h"

#include "platform/ToolkitFunction.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>

namespace platform {

namespace {

struct ST_SCHEME {
    WebSchemeServer server;
    unsigned token = 0;
    std::set<void*> contexts;   // the engine contexts it is registered with
};

// The servers by scheme; the entries live as long as the process, since the engine keeps a
// pointer to them.
std::map<std::string, std::unique_ptr<ST_SCHEME>>& Schemes() {
    static std::map<std::string, std::unique_ptr<ST_SCHEME>> schemes;
    return schemes;
}
unsigned g_lastToken = 0;

// The engine's request callback: the URL in, the bytes (or an error) out.
void OnSchemeRequest(void* request, void* userData) {
    using GetUriFn = const char* (*)(void*);
    using FinishFn = void (*)(void*, void*, long long, const char*);
    using FinishErrorFn = void (*)(void*, void*);
    using NewStreamFn = void* (*)(const void*, long, void (*)(void*));
    using NewErrorFn = void* (*)(unsigned, int, const char*);
    using QuarkFn = unsigned (*)(const char*);
    using UnrefFn = void (*)(void*);
    using FreeErrorFn = void (*)(void*);
    static const auto getUri = ToolkitFunction<GetUriFn>("webkit_uri_scheme_request_get_uri");
    static const auto finish = ToolkitFunction<FinishFn>("webkit_uri_scheme_request_finish");
    static const auto finishError = ToolkitFunction<FinishErrorFn>("webkit_uri_scheme_request_finish_error");
    static const auto newStream = ToolkitFunction<NewStreamFn>("g_memory_input_stream_new_from_data");
    static const auto newError = ToolkitFunction<NewErrorFn>("g_error_new_literal");
    static const auto quark = ToolkitFunction<QuarkFn>("g_quark_from_static_string");
    static const auto unref = ToolkitFunction<UnrefFn>("g_object_unref");
    static const auto freeError = ToolkitFunction<FreeErrorFn>("g_error_free");

    const ST_SCHEME& scheme = *static_cast<const ST_SCHEME*>(userData);
    const char* uri = getUri(request);
    std::string mimeType, data;
    if (uri != nullptr && scheme.server && scheme.server(uri, mimeType, data)) {
        // The stream owns a malloc'd copy of the bytes and frees it.
        void* copy = std::malloc(data.empty() ? 1 : data.size());
        if (copy != nullptr) {
            if (!data.empty()) std::memcpy(copy, data.data(), data.size());
            void* stream = newStream(copy, long(data.size()), std::free);
            finish(request, stream, static_cast<long long>(data.size()), mimeType.c_str());
            unref(stream);
            return;
        }
    }
    // WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST (303) in the engine's network error domain.
    void* error = newError(quark("WebKitNetworkError"), 303, "not found");
    finishError(request, error);
    freeError(error);
}

bool EngineFound() {
    for (const char* name : {"webkit_web_context_register_uri_scheme",
                             "webkit_uri_scheme_request_get_uri", "webkit_uri_scheme_request_finish",
                             "webkit_uri_scheme_request_finish_error", "g_memory_input_stream_new_from_data",
                             "g_error_new_literal", "g_quark_from_static_string", "g_object_unref", "g_error_free"})
        if (ToolkitFunction<void*>(name) == nullptr) return false;
    return true;
}

} // namespace

bool DisableWebScripts(void* nativeView) {
    if (nativeView == nullptr) return false;
    using GetSettingsFn = void* (*)(void*);
    using SetFlagFn = void (*)(void*, int);
    auto getSettings = ToolkitFunction<GetSettingsFn>("webkit_web_view_get_settings");
    auto setScript = ToolkitFunction<SetFlagFn>("webkit_settings_set_enable_javascript");
    if (getSettings == nullptr || setScript == nullptr) return false;
    void* settings = getSettings(nativeView);
    if (settings == nullptr) return false;
    setScript(settings, 0);
    // Script in the markup too (script elements, event attributes, javascript: links), and
    // the host-name look-ups a page could trigger without loading anything.
    for (const char* name : {"webkit_settings_set_enable_javascript_markup", "webkit_settings_set_enable_dns_prefetching"})
        if (auto set = ToolkitFunction<SetFlagFn>(name)) set(settings, 0);
    return true;
}

unsigned ServeWebScheme(void* nativeView, const std::string& scheme, WebSchemeServer server) {
    using ContextFn = void* (*)(void*);
    const auto context = ToolkitFunction<ContextFn>("webkit_web_view_get_context");
    if (nativeView == nullptr || context == nullptr || !EngineFound()) return 0;
    void* engineContext = context(nativeView);
    if (engineContext == nullptr) return 0;
    auto& schemes = Schemes();
    auto found = schemes.find(scheme);
    if (found == schemes.end()) found = schemes.emplace(scheme, std::make_unique<ST_SCHEME>()).first;
    if (found->second->contexts.insert(engineContext).second) {
        using RegisterFn = void (*)(void*, const char*, void (*)(void*, void*), void*, void (*)(void*));
        ToolkitFunction<RegisterFn>("webkit_web_context_register_uri_scheme")(engineContext, scheme.c_str(), OnSchemeRequest,
                                                                   found->second.get(), nullptr);
    }
    found->second->server = std::move(server);
    found->second->token = ++g_lastToken;
    return found->second->token;
}

void ClearWebScheme(const std::string& scheme, unsigned token) {
    auto found = Schemes().find(scheme);
    if (found != Schemes().end() && found->second->token == token) found->second->server = nullptr;
}

}  // namespace platform
